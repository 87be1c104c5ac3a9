// Binds the main window's dialogs to the engine's and the saving back ends' questions and to
// the launchers of the main form's commands, and empties those bindings again. The main form
// calls these when it binds and unbinds the engine.
#pragma once

class TfMain;

void BindMainDialogs(TfMain* Form);
void UnbindMainDialogs();
