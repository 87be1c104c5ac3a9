// The order in which names and other texts sort wherever the program lists them (the file
// list, the wizard's found files, the trees of an ISO image, a disc and an FTP upload): by the
// interface language's collation, without regard to letter case ("apple", "Banana",
// "cherry"; "Éclair" beside "eclair", "Ёжик" among the Е words).
#pragma once

#include <QCollatorSortKey>
#include <QString>

#include <string>

// The collation of the application's locale (the interface language's), case-blind; it
// follows a change of language.
class QCollator;
QCollator& CaselessCollator();
// A key for sorting many texts by that order (the C locale's keys keep letter case, so its
// texts are folded first).
QCollatorSortKey TextSortKey(const QString& Text);
// <0, 0 or >0 as a sorts before, with or after b.
int CompareTexts(const QString& a, const QString& b);
int CompareTexts(const std::string& a, const std::string& b);
// The same order with runs of digits taken by their value, as numbered names are listed:
// "Disk 2" before "Disk 10", "sdb2" before "sdb10".
int CompareNumberedTexts(const QString& a, const QString& b);
int CompareNumberedTexts(const std::string& a, const std::string& b);
