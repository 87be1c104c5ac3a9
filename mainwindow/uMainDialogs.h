// Binds the main window's dialogs to the engine's and the saving back ends' questions and to
// the launchers of the main form's commands, and empties those bindings again. The main form
// calls these when it binds and unbinds the engine.
#pragma once

#include <string>

#include "common/uHost.h"

class TfMain;

void BindMainDialogs(TfMain* Form);
void UnbindMainDialogs();
// The window's question or message: a message box over the active window, its text
// selectable, answered by its buttons (the engine's prompt host while the main form lives).
TPromptResult AskUser(TPromptKind Kind, TPromptButtons Buttons, const std::string& Caption, const std::string& Text);
