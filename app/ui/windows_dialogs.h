// WindowsDialogs: the desk's dialogs port answered by its real windows, each
// shown modally over the parent window.
#pragma once

#include "app/purchasing/dialogs.h"
#include "app/purchasing/user_interface.h"

class QWidget;

namespace app {

class WindowsDialogs : public Dialogs {
public:
    // Ui shows the windows' messages; without one they go to a message box.
    explicit WindowsDialogs(QWidget *Parent = nullptr, UserInterface *Ui = nullptr);

    void buscaforma(Tdm &dm) override;
    void buscacest(Tdm &dm) override;
    void buscasimilar(Tdm &dm) override;
    void mostraimagem(const std::string &Picture) override;
    Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request) override;

protected:
    QWidget *Parent() const { return FParent; }

private:
    QWidget *FParent;
    UserInterface *FUi;
};

} // namespace app
