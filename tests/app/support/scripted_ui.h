// The desk's ports as a test drives them: answers are queued before the
// logic runs and every message is recorded in the order it was shown, with
// its window, type and whether a beep came just before it. With no answer
// queued a message is closed with Escape (the answer no, which every window
// offers) and a login prompt is cancelled.
#pragma once

#include <any>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/user_interface.h"

namespace app::testing {

// Which window showed a message.
enum class MessageWindow { Alerta, AlertaObs, PleaseWait };

struct ShownMessage {
    MessageWindow Window;
    std::string Line1, Line2;
    std::optional<std::vector<std::string>> Details;
    int Tipo = Notice;
    bool Beeped = false;
};

// What the user does with a login prompt: types into the user and password
// edits and presses Enter in the password edit, or cancels.
struct LoginAction {
    bool Cancel = false;
    std::string User, Password;
};

class ScriptedUi : public UserInterface {
public:
    void alerta(const std::string &Message) override;
    void beep() override { FBeepPending = true; }
    bool alerta(const std::string &Message, int Tipo) override;
    bool alertaobs(const std::string &Line1, const std::string &Line2,
                   const std::optional<std::vector<std::string>> &Details, int Tipo) override;
    void ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) override;
    void ClosePleaseWait() override { PleaseWaitShown = false; }
    void pedelogin(LoginForm &Form) override;

    // The answer to the next message that asks for one.
    void Answer(bool Yes) { FAnswers.push_back(Yes); }
    // What the user does with the next login prompt.
    void Login(LoginAction Action) { FLogins.push_back(std::move(Action)); }

    std::vector<ShownMessage> Messages;
    // The access codes of every login prompt shown, in order.
    std::vector<int> LoginPrompts;
    bool PleaseWaitShown = false;
    // Answers and login actions still queued (a test may check that none is left).
    std::size_t Unused() const { return FAnswers.size() + FLogins.size(); }

private:
    bool Record(ShownMessage Message);

    std::deque<bool> FAnswers;
    std::deque<LoginAction> FLogins;
    bool FBeepPending = false;
};

// Dialogs whose entries answer what the test queued for them by name, and
// "nothing chosen" once the queue of an entry is empty.
class ScriptedDialogs : public Dialogs {
public:
    template <typename T> void Queue(const std::string &Entry, T Value) {
        FQueued[Entry].push_back(std::any(std::move(Value)));
    }
    template <typename T> Choice<T> Next(const std::string &Entry) {
        Opened.push_back(Entry);
        auto &queue = FQueued[Entry];
        if (queue.empty())
            return std::nullopt;
        Choice<T> Result = std::any_cast<T>(queue.front());
        queue.pop_front();
        return Result;
    }
    // The entries opened, in order.
    std::vector<std::string> Opened;

private:
    std::map<std::string, std::deque<std::any>> FQueued;
};

} // namespace app::testing
