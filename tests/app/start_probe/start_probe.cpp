// Loaded into the built purchasing desk by its start test (LD_PRELOAD), so
// that the program under test is the one `make run` builds, unchanged. Once
// the application exists it looks every 50 ms for the main window shown with
// its purchase list open, writes the window's title and the list's row and
// column counts into the file QUORVEL_START_PROBE_FILE names, and closes the
// window as a user would, which ends the program.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fstream>

namespace {

void LookForTheMainWindow() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != "frmprinc" || !window->isVisible())
            continue;
        const auto *grid = window->findChild<QTableView *>("dbgridcompra");
        const QAbstractItemModel *model = grid ? grid->model() : nullptr;
        if (!grid || !grid->isVisible() || !model || model->columnCount() == 0)
            return; // the data is not open yet
        const char *file = std::getenv("QUORVEL_START_PROBE_FILE");
        if (file) {
            std::ofstream seen(file);
            seen << window->windowTitle().toStdString() << '\n'
                 << model->rowCount() << '\n'
                 << model->columnCount() << '\n';
        }
        window->close();
        return;
    }
}

void StartLooking() {
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &LookForTheMainWindow);
    timer->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartLooking)
