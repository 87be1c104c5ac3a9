// The host slots: the core never calls a window; the user interface fills these, tests
// fill them with fakes. Below the engine and the common services, which both call them.
#pragma once

#include <functional>
#include <string>

using TProgressRunCode = std::function<void()>;
using TProgressOnSetCancel = std::function<void()>;
using TProgressOnProgressChanged = std::function<void(double NewPosition)>;

// "Let pending events be handled": QCoreApplication::processEvents in the program,
// a scripted hook in tests. Does nothing while unset.
extern std::function<void()> OnProcessMessages;
void ProcessMessages();

// Runs Work on a thread of its own while the calling thread handles its events, asking
// ShouldStop after them; returns once Work has ended. The window fills it (RunOffGuiThread);
// while it is unset, work that would run this way runs on the calling thread instead.
extern std::function<void(const std::function<void()>& Work, const std::function<bool()>& ShouldStop)> OnRunOffThread;

enum class TPromptKind { Information, Warning, Error, Question };
enum class TPromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TPromptResult { Ok, Cancel, Yes, No };
// A message box. Unset: Information/Warning/Error answer Ok, questions answer Cancel/No.
extern std::function<TPromptResult(TPromptKind, TPromptButtons, const std::string& Caption,
                                   const std::string& Text)> OnPrompt;
TPromptResult Prompt(TPromptKind kind, TPromptButtons buttons, const std::string& text,
                     const std::string& caption = "Tolvar Davensil 3.9");

// Runs a job under the modal progress window with a Cancel button. The job receives a
// progress callback (fraction 0..1). Unset: the job runs at once, without a window.
// Returns false when the user cancelled.
extern std::function<bool(const std::string& Caption, const std::function<void(const TProgressOnProgressChanged&)>& Job,
                          const TProgressOnSetCancel& OnCancel)> OnRunProgress;
bool RunWithProgress(const std::string& caption,
                     const std::function<void(const TProgressOnProgressChanged&)>& job,
                     const TProgressOnSetCancel& onCancel);

// Icon indexes valid in the program's 16, 32 and 48 pixel icon lists. Unset: 0.
extern std::function<int(const std::string& FileName, bool IsFolder, bool IsDeleted)> OnGetFileIconIndex;
int GetFileIconIndex(const std::string& fileName, bool isFolder, bool isDeleted);
