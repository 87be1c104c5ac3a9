// The parts of the general routines that need the window system: screen depth and the
// system colours, and the desktop's "open" for documents and addresses. InstallCommonHosts
// fills the core's slots (progress window, opening documents) and reads the user's number
// conventions; the main window calls it once at start-up.
#pragma once

#include <QString>

#include <QEventLoop>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// Lets pending events be handled, unless this thread holds a TMessagesHold (a paint, an
// item model's data(), a delegate, a read from inside an outside library): then it does
// nothing. Every pump of the user interface goes through here or ProcessMessages.
void PumpMessages(QEventLoop::ProcessEventsFlags Flags = QEventLoop::AllEvents);

// Makes the paint of every widget of the application run under a TMessagesHold, so that
// no read a paint reaches can start a second paint of the window inside the first. Safe
// to call more than once; InstallCommonHosts calls it.
void InstallPaintGuard();

// Bits per pixel of the primary screen; 0 when there is none.
int GetColorDepth();
// 0x00BBGGRR colours derived from the palette's window and window-text colours.
uint32_t GetLightWindowColor();     // window colour darkened by 2.5 %
uint32_t GetDarkWindowColor();      // window colour darkened by 5 %
uint32_t GetLightWindowTextColor(); // window-text colour lightened by 30 %

// Fills OnOpenDocument: addresses and documents open with the desktop's handler; when
// nothing opens them (no web browser installed) the user is told so.
void InstallOpenDocumentHost();
// Fills OnRunProgress (the modal progress window, centred on MainForm) and OnOpenDocument,
// takes the number conventions of the user's locale into FormatSettings, and installs the
// paint guard.
void InstallCommonHosts(QWidget* MainForm);
// Qt's own texts (the OK, Cancel, Yes and No of message boxes, the edit menus) in the
// interface language, from Qt's translation files; English needs none.
void LoadQtTranslations(const std::string& LanguageName);
// Makes the interface language's locale the application's (the names of file types, the
// month names of date fields and calendars, the order in which texts sort) and writes its
// date and time forms, with its month and day names, and the marks that group and split the digits of numbers (the
// user's own locale's where the environment names one: LC_ALL, LC_NUMERIC, LANG; else the language's), into
// FormatSettings. An unknown language takes the forms of English.
void ApplyLanguageLocale(const std::string& LanguageName);
// A date or time format of QLocale ("dd.MM.yyyy", "h:mm:ss AP t") as a strftime pattern:
// years with four digits, the time zone left out.
std::string QtDateFormatToStrftime(const QString& Format);

// Spare room shared among parts that want more than they have (columns of a list, panels of
// a bar): Want[i] is what part i wants beyond its width. Each part gets what it wants when
// Room holds all of it; else the smaller wants are met first and the rest of the room is
// shared equally among the larger ones. The shares never sum to more than Room.
std::vector<int> ShareRoom(const std::vector<int>& Want, int Room);
