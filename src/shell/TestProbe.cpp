/*
 * Serves a line-based JSON protocol on a local socket for tests. Each request line is a JSON array
 * whose first element names a command, and each gets one compact JSON line back with "ok" and
 * either "value" or "error". The built-in commands read and drive controls found by object name,
 * script the next dialog answer or input, and return shown messages and the error log; any other
 * command goes to a query registered with add(). A failing command throws through fail() and
 * becomes an error reply, so one bad request leaves the probe serving.
 */
#include "TestProbe.h"

#include "common/ErrorLog.h"
#include "gui/Dialogs.h"
#include "gui/Registry.h"
#include "community/mainUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextEdit>

#include <stdexcept>

namespace tarn {
namespace {

// The probe last constructed; the destructor clears it only while it still points at that probe.
TTestProbe* g_probe = nullptr;

// A request line longer than this is refused (the probe reads only tests).
constexpr qsizetype kMaxRequest = 1024 * 1024;

// Every command error goes through here; onReadyRead catches it and sends its text as the reply's
// "error".
[[noreturn]] void fail(const QString& why) {
    throw std::runtime_error(why.toStdString());
}

// Arguments after the command must be strings: ["text"] fails with "argument 1 missing", and a
// number in place 1 fails the same way.
QString arg(const QJsonArray& request, int i) {
    if (i >= request.size() || !request.at(i).isString())
        fail(QStringLiteral("argument %1 missing").arg(i));
    return request.at(i).toString();
}

// The control named `name`; a visible one wins over a hidden one of the
// same name.
QWidget* widget(const QString& name) {
    // The first hidden match is kept so that a visible control later in the list still wins; among
    // several visible ones, the first in allWidgets() order is taken.
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    if (!hidden)
        fail(QStringLiteral("no control named ") + name);
    return hidden;
}

// A list gives its items one per line, a tab control its current tab's title, a progress bar its
// value as a number, and any other window its title before the generic "text" property is tried.
QString textOf(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->item(i)->text());
        return items.join(QLatin1Char('\n'));
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
        return tabs->tabText(tabs->currentIndex());
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        return QString::number(bar->value());
    if (w->isWindow())
        return w->windowTitle();
    return w->property("text").toString();
}

// The application's focus widget first, then the focus remembered by the active window, then the
// main window's, so keys still have a target while no window has the application focus.
QWidget* focusTarget() {
    if (QWidget* w = QApplication::focusWidget())
        return w;
    if (QWidget* active = QApplication::activeWindow())
        if (QWidget* w = active->focusWidget())
            return w;
    if (TFormMain* main = Globals().FormMain)
        return main->focusWidget();
    return nullptr;
}

// Sent directly rather than posted, so the control has handled both events before the reply is
// written.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Named keys first; a single character becomes its upper-case code, which is how Qt numbers letter
// keys, so "a" and "A" both give Qt::Key_A.
int keyCode(const QString& name) {
    static const std::map<QString, int> named = {
        {QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Enter"), Qt::Key_Enter},
        {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("Backtab"), Qt::Key_Backtab},
        {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Down"), Qt::Key_Down},     {QStringLiteral("Backspace"), Qt::Key_Backspace},
        {QStringLiteral("Delete"), Qt::Key_Delete}};
    if (auto it = named.find(name); it != named.end())
        return it->second;
    if (name.size() == 1)
        return name.at(0).toUpper().unicode();
    fail(QStringLiteral("unknown key ") + name);
}

// A button is clicked through its own click(), which emits its signals and toggles a checkable
// one; any other control gets a left press and release at its centre.
void click(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->click();
        return;
    }
    // For a 100 by 30 control the press lands at (50, 15) in its own coordinates.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

} // namespace

TTestProbe::TTestProbe(const QString& path, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    g_probe = this;
    gui::setScripted(true);
    // A socket left under the same path would make listen() fail, so it is removed first.
    QLocalServer::removeServer(path);
    // Only the current user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A failure is only logged; the probe stays, and listening() reports false.
    if (!server_->listen(path))
        ErrorLog().append(QStringLiteral("Test probe: ") + server_->errorString());
    connect(server_, &QLocalServer::newConnection, this, &TTestProbe::onConnection);
}

TTestProbe::~TTestProbe() {
    if (g_probe == this)
        g_probe = nullptr;
}

bool TTestProbe::listening() const {
    return server_->isListening();
}

void TTestProbe::add(const QString& command, Query query) {
    queries_[command] = std::move(query);
}

TTestProbe* TTestProbe::instance() {
    return g_probe;
}

TTestProbe* TTestProbe::createFromEnvironment(QObject* parent) {
    // No variable or an empty one means no probe and no server.
    const QString path = qEnvironmentVariable("TARN_TEST_PROBE");
    if (path.isEmpty())
        return nullptr;
    return new TTestProbe(path, parent);
}

void TTestProbe::onConnection() {
    // Takes every pending connection at once; each socket deletes itself after it disconnects.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TTestProbe::onReadyRead(QLocalSocket* socket) {
    // Answers each complete line in order; a partial line waits for more data.
    while (socket->canReadLine()) {
        // At most kMaxRequest bytes are taken at a time, so a longer line comes back in pieces,
        // each answered on its own.
        const QByteArray line = socket->readLine(kMaxRequest);
        QJsonObject reply;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // ["text","name"] passes; an object, an empty array or a non-string first element is
        // refused without running anything.
        if (!doc.isArray() || doc.array().isEmpty() || !doc.array().at(0).isString()) {
            reply.insert(QStringLiteral("ok"), false);
            reply.insert(QStringLiteral("error"), QStringLiteral("a request is a JSON array"));
        } else {
            try {
                const QJsonValue value = run(doc.array());
                reply.insert(QStringLiteral("ok"), true);
                reply.insert(QStringLiteral("value"), value);
            } catch (const std::exception& e) {
                reply.insert(QStringLiteral("ok"), false);
                reply.insert(QStringLiteral("error"), QString::fromStdString(e.what()));
            }
        }
        // One compact object per line, newline-terminated, so the client reads the replies line by
        // line in request order.
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
    // More than the cap with no newline in it is a request that can never be read whole, so the
    // client is cut off.
    if (socket->bytesAvailable() > kMaxRequest)
        socket->disconnectFromServer();
}

// The built-in names are matched first, so a query registered under one of them is never reached.
QJsonValue TTestProbe::run(const QJsonArray& request) {
    const QString command = request.at(0).toString();
    if (command == QLatin1String("text"))
        return textOf(widget(arg(request, 1)));
    if (command == QLatin1String("visible"))
        return widget(arg(request, 1))->isVisible();
    if (command == QLatin1String("enabled"))
        return widget(arg(request, 1))->isEnabled();
    if (command == QLatin1String("checked")) {
        auto* b = qobject_cast<QAbstractButton*>(widget(arg(request, 1)));
        if (!b)
            fail(QStringLiteral("not a button"));
        return b->isChecked();
    }
    if (command == QLatin1String("items")) {
        QWidget* w = widget(arg(request, 1));
        QStringList items;
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                items.append(c->itemText(i));
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                items.append(list->item(i)->text());
        } else {
            fail(QStringLiteral("not a list"));
        }
        return QJsonArray::fromStringList(items);
    }
    if (command == QLatin1String("clickitem")) {
        auto* list = qobject_cast<QListWidget*>(widget(arg(request, 1)));
        if (!list)
            fail(QStringLiteral("not a list"));
        // Exact, case-sensitive match; with duplicate texts the first item is used.
        const QList<QListWidgetItem*> found = list->findItems(arg(request, 2), Qt::MatchExactly);
        if (found.isEmpty())
            fail(QStringLiteral("no item ") + arg(request, 2));
        // As a click on the item does: it becomes current, then the list
        // reports the click.
        list->setCurrentItem(found.first());
        emit list->itemClicked(found.first());
        return true;
    }
    if (command == QLatin1String("show")) {
        QWidget* w = widget(arg(request, 1));
        // Only a top-level window can be shown; raise() puts it in front of the others.
        if (!w->isWindow())
            fail(QStringLiteral("not a window"));
        w->show();
        w->raise();
        return true;
    }
    if (command == QLatin1String("focus")) {
        QWidget* w = focusTarget();
        return w ? w->objectName() : QString();
    }
    if (command == QLatin1String("keys")) {
        QWidget* target = focusTarget();
        if (!target)
            fail(QStringLiteral("no control has the focus"));
        // Each character is one press and release with its upper-case key code and its own text,
        // so "aB" types a then B with no Shift modifier.
        for (const QChar c : arg(request, 1))
            sendKey(target, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        return target->objectName();
    }
    if (command == QLatin1String("key")) {
        QWidget* target = focusTarget();
        if (!target)
            fail(QStringLiteral("no control has the focus"));
        // Modifiers come from an optional third element by substring, so "ctrl+shift" sets both
        // and any other word sets none.
        Qt::KeyboardModifiers mods;
        if (request.size() > 2) {
            const QString m = request.at(2).toString();
            if (m.contains(QLatin1String("ctrl")))
                mods |= Qt::ControlModifier;
            if (m.contains(QLatin1String("shift")))
                mods |= Qt::ShiftModifier;
        }
        const QString name = arg(request, 1);
        // With Ctrl the key carries no text, so ["key","c","ctrl"] acts as a shortcut rather than
        // typing "c".
        const QString text = name.size() == 1 && !(mods & Qt::ControlModifier) ? name : QString();
        sendKey(target, keyCode(name), mods, text);
        return target->objectName();
    }
    if (command == QLatin1String("click")) {
        QWidget* w = widget(arg(request, 1));
        // A disabled control is refused instead of being sent a click it would ignore.
        if (!w->isEnabled())
            fail(QStringLiteral("control is disabled"));
        click(w);
        return true;
    }
    if (command == QLatin1String("set")) {
        QWidget* w = widget(arg(request, 1));
        const QString text = arg(request, 2);
        // Sets the value directly, without key events; a combo box or list entry must already
        // exist with exactly that text.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            const int i = c->findText(text);
            if (i < 0)
                fail(QStringLiteral("no entry ") + text);
            c->setCurrentIndex(i);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
            if (found.isEmpty())
                fail(QStringLiteral("no item ") + text);
            list->setCurrentItem(found.first());
        } else
            fail(QStringLiteral("cannot set the text of ") + w->objectName());
        return true;
    }
    if (command == QLatin1String("tab")) {
        auto* tabs = qobject_cast<QTabWidget*>(widget(arg(request, 1)));
        if (!tabs)
            fail(QStringLiteral("not a tab control"));
        const QString text = arg(request, 2);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == text) {
                // As a click on the tab does: the bar reports the click, then
                // the page changes.
                emit tabs->tabBarClicked(i);
                tabs->setCurrentIndex(i);
                return true;
            }
        fail(QStringLiteral("no tab ") + text);
    }
    if (command == QLatin1String("answer")) {
        const QString a = arg(request, 1);
        // Any word other than "yes" or "no" scripts the dialog as closed.
        gui::setNextAnswer(a == QLatin1String("yes")  ? gui::Answer::Yes
                           : a == QLatin1String("no") ? gui::Answer::No
                                                      : gui::Answer::Closed);
        return true;
    }
    if (command == QLatin1String("input")) {
        gui::setNextInput(arg(request, 1));
        return true;
    }
    if (command == QLatin1String("messages"))
        return QJsonArray::fromStringList(gui::takeShownTexts());
    if (command == QLatin1String("errorlog"))
        return QJsonArray::fromStringList(ErrorLog());
    if (command == QLatin1String("grab")) {
        // The main window, or the window named by a third element.
        QWidget* target = Globals().FormMain;
        if (request.size() > 2)
            target = widget(arg(request, 2));
        // Also fails when there is no main window to grab or the file cannot be written.
        if (!target || !target->grab().save(arg(request, 1), "PNG"))
            fail(QStringLiteral("the picture could not be saved"));
        return true;
    }
    if (command == QLatin1String("quit")) {
        if (TFormMain* main = Globals().FormMain)
            QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
        return true;
    }
    if (auto it = queries_.find(command); it != queries_.end())
        return it->second(request);
    fail(QStringLiteral("unknown command ") + command);
}

} // namespace tarn
