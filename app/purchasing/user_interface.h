// What the desk's logic needs of the person at the screen: a beep, messages
// and questions, a please-wait notice and the login prompt. The window room
// implements it with the real windows; tests script it. Every member but
// `alerta(Message)` has a quiet default, so that a user interface made for
// the first messages keeps working as the port grows. Texts are
// Windows-1252, as the tables are; the windows turn them into screen text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

class LoginForm;

// The type of a message: what its window offers and which keys close it.
enum MessageType : int {
    Notice = 0,     // only "ESC - Voltar"; Enter and Escape both answer no
    Question = 1,   // both buttons; Enter answers yes, Escape no
    EscapeOnly = 2, // a notice that only Escape closes
};

// Whether a message window shows its OK button, the only way to answer yes:
// the two-line window with detail lines shows it for every type but a
// notice, the plain window for a question only.
inline bool OkShown(bool WithDetails, int Tipo) {
    return WithDetails ? Tipo != Notice : Tipo == Question;
}

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows Message and waits until the user has read it.
    virtual void alerta(const std::string &Message) = 0;

    // The system's default sound; the callers beep before most notices.
    virtual void beep() {}
    // Shows a one-line message of the given type and waits for the answer:
    // true when the user confirmed.
    virtual bool alerta(const std::string &Message, int Tipo) {
        alerta(Message);
        (void)Tipo;
        return false;
    }
    // Shows two lines, with detail lines below them when Details is given,
    // and waits for the answer: true when the user confirmed.
    virtual bool alertaobs(const std::string &Line1, const std::string &Line2,
                           const std::optional<std::vector<std::string>> & /*Details*/, int Tipo) {
        return alerta(Line1 + " " + Line2, Tipo);
    }
    // The please-wait notice: shown without waiting, with its two lines,
    // until ClosePleaseWait. Showing it again replaces the lines.
    virtual void ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) {
        (void)Aviso;
        (void)Avisar;
    }
    virtual void ClosePleaseWait() {}
    // Asks for a login for Form's access code and returns when the prompt
    // is closed; Form holds the outcome. Without a prompt nobody logs in.
    virtual void pedelogin(LoginForm &Form) { (void)Form; }
};

} // namespace app
