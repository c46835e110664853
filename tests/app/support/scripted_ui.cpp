/*
 * Stands in for the user: every message passes through Record, which logs it and takes the next
 * queued answer, and login prompts take theirs from a separate queue.
 */
#include "scripted_ui.h"

#include "app/purchasing/access_control.h"

namespace app::testing {

// Takes over the pending beep and clears it, so one beep marks one message only.
bool ScriptedUi::Record(ShownMessage Message) {
    Message.Beeped = FBeepPending;
    FBeepPending = false;
    const bool canConfirm =
        Message.Window != MessageWindow::PleaseWait && OkShown(Message.Details.has_value(), Message.Tipo);
    Messages.push_back(std::move(Message));
    // A window without an OK leaves the queue untouched, so the answer waits for the next message
    // that can be confirmed.
    if (!canConfirm || FAnswers.empty())
        return false;
    const bool yes = FAnswers.front();
    FAnswers.pop_front();
    return yes;
}

void ScriptedUi::alerta(const std::string &Message) {
    alerta(Message, Notice);
}

bool ScriptedUi::alerta(const std::string &Message, int Tipo) {
    return Record({MessageWindow::Alerta, Message, "* * *", std::nullopt, Tipo});
}

bool ScriptedUi::alertaobs(const std::string &Line1, const std::string &Line2,
                           const std::optional<std::vector<std::string>> &Details, int Tipo) {
    return Record({MessageWindow::AlertaObs, Line1, Line2, Details, Tipo});
}

void ScriptedUi::ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) {
    PleaseWaitShown = true;
    Record({MessageWindow::PleaseWait, Aviso, Avisar, std::nullopt, Notice});
}

void ScriptedUi::pedelogin(LoginForm &Form) {
    LoginPrompts.push_back(Form.acesso);
    if (FLogins.empty())
        return;
    LoginAction action = std::move(FLogins.front());
    FLogins.pop_front();
    // A cancelled prompt still uses up its queued action.
    if (action.Cancel)
        return;
    // Enter in the password edit; a badge that is not found keeps the prompt
    // open with both edits emptied, and the user then cancels.
    Form.Enter(action.User, action.Password, true);
}

} // namespace app::testing
