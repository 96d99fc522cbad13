#include "ServerMain.h"

#include <QApplication>

#include <memory>

#include "ErrorBox.h"
#include "TFMain.h"

namespace quellmark {

int runServer(quint16 port)
{
    auto window = std::make_unique<TFMain>(port);
    if (!window->startError().isEmpty()) {
        const QString error = window->startError();
        window.reset();
        showErrorBox(nullptr, error);
        return 0;
    }
    window->show();
    QApplication::exec();
    return 0;
}

}  // namespace quellmark
