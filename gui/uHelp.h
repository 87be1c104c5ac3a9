// The program's help: short HTML topics compiled into the program (resources/help), shown
// in one help window with a sandboxed browser that follows links between the topics only.
// Every Help button and menu item opens its topic by file name ("using_search.htm").
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QTextBrowser;

// True when the program holds the topic.
bool HelpTopicExists(const std::string& Topic);

// Shows the topic in the help window (brought to the front); a topic the program does not
// hold shows the contents page. False when nothing could be shown.
bool ShowHelpTopic(const std::string& Topic);

class THelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);
    QTextBrowser* Browser = nullptr;
    // The file name of the topic shown ("main_about.htm").
    QString CurrentTopic;
    bool ShowTopic(const QString& Topic);
    // The buttons' captions in the interface language.
    void ChangeLanguage();
};

// The one help window (created on first use).
THelpWindow* HelpWindow();
