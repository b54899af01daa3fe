/*
 * Runs every event delivery through RunGuarded, so that an exception escaping a handler reaches
 * the installed handler with its class name and message, and the event counts as not handled
 * instead of ending the program.
 */
#include "TarnApplication.h"

#include <exception>

namespace tarn {

TarnApplication::TarnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool RunGuarded(const std::function<bool()>& deliver,
                const TarnApplication::ExceptionHandler& handler) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        if (handler)
            handler(ExceptionClassName(e), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (handler)
            handler(QStringLiteral("Exception"), QStringLiteral("unknown error"));
    }
    return false;
}

bool TarnApplication::notify(QObject* receiver, QEvent* event) {
    return RunGuarded([&] { return QApplication::notify(receiver, event); }, handler_);
}

} // namespace tarn
