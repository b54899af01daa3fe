#pragma once
// The test probe: a local socket through which the end-to-end tests look at
// and operate the running program the way a user does, without a display
// server. It exists only when the environment names a socket path in
// TARN_TEST_PROBE; a normal run never creates it.
//
// One JSON array per line in, one JSON object per line out:
//   ["text", name]        the text a control shows (line edits, labels,
//                         buttons, text areas, lists: one item a line)
//   ["visible", name]     whether the control is visible
//   ["enabled", name]     whether the control accepts input
//   ["checked", name]     whether a check box or radio button is checked
//   ["items", name]       the item texts of a combo box or list, in order
//   ["clickitem", name, text]  clicks the item of a list with that text
//   ["show", name]        shows a top-level window
//   ["focus"]             the objectName of the control with keyboard focus
//   ["keys", text]        types text into whatever control has the focus
//   ["key", name]         presses one key: Return, Tab, Backtab, Escape, Up,
//                         Down, or a single character; optional modifiers
//                         "ctrl", "shift" as third element
//   ["click", name]       clicks a button (or the centre of any control)
//   ["set", name, text]   replaces a line edit's text / selects a combo box
//                         entry or a list item by its text
//   ["tab", name, text]   selects the page of a tab control by its title
//   ["answer", "yes"|"no"|"closed"]  answer of the next Yes/No question
//   ["input", text]       answer of the next input box
//   ["messages"]          texts of message boxes and questions shown since
//                         the last call
//   ["errorlog"]          the error log's lines
//   ["grab", path]        saves a picture of the main window as PNG
//   ["grab", path, name]  the same of the window named `name`
//   ["quit"]              closes the main window (the program ends)
//   ["<query>", ...]      a query that another part registered (see add)
// Replies: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
//
// While the probe exists every message box and question goes through the
// dialog seam's scripted mode, so a test never waits on a modal window.
// Main thread only.

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QLocalServer;
class QLocalSocket;

namespace tarn {

class TTestProbe : public QObject {
    Q_OBJECT
public:
    using Query = std::function<QJsonValue(const QJsonArray& args)>;

    // Starts listening at `path` (an existing socket file is replaced).
    explicit TTestProbe(const QString& path, QObject* parent = nullptr);
    ~TTestProbe() override;

    bool listening() const;
    // Registers a query under a command name; it receives the whole request
    // array and throws std::runtime_error to report an error.
    void add(const QString& command, Query query);

    // The probe of this run, or null when there is none.
    static TTestProbe* instance();
    // Creates the probe when TARN_TEST_PROBE names a path.
    static TTestProbe* createFromEnvironment(QObject* parent);

private:
    void onConnection();
    void onReadyRead(QLocalSocket* socket);
    QJsonValue run(const QJsonArray& request);

    QLocalServer* server_;
    std::map<QString, Query> queries_;
};

} // namespace tarn
