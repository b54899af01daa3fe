#pragma once
// A small script host: the part of a script engine that a host module
// fills in. The compiler side collects the declarations of the host's
// functions (added by the host's uses-handler); the executor side binds each
// name to a native function. Scripts call into the host only through those
// bindings. This system loads no script, so there is no interpreter here:
// the layer keeps the interface (declarations, registrations, calls by name)
// with which a statistics script would reach its host.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tarn {

// A value passed between a script and the host: nothing, LongWord, Byte,
// String or TBytes.
using TScriptValue = std::variant<std::monostate, quint32, quint8, QString, QByteArray>;

// A native function bound to a script name. Arguments are passed by
// reference so that "out" parameters can be written.
using TScriptFunction = std::function<TScriptValue(std::vector<TScriptValue>& args)>;

// One declaration as the compiler reads it:
// "function Name(params): Result;" or "procedure Name(params);".
struct TScriptDeclaration {
    bool IsFunction = false;
    QString Name;
    QStringList Parameters; // as declared, e.g. "out Buf : TBytes"
    QString ResultType;     // empty for procedures (and functions declared without one)
    QString Text;           // the declaration as given
};
std::optional<TScriptDeclaration> ParseScriptDeclaration(const QString& text);

class TScriptCompiler {
public:
    // Adds a declaration; false when it cannot be read or its name is taken
    // (names compare without regard to case, as in Pascal).
    bool AddDelphiFunction(const QString& declaration);
    const std::vector<TScriptDeclaration>& declarations() const { return declarations_; }

private:
    std::vector<TScriptDeclaration> declarations_;
};

class TScriptExecutor {
public:
    enum class CallingConvention { Register };

    // Binds a name (any case) to a native function; false for an empty name
    // or a name bound already.
    bool RegisterDelphiMethod(const QString& name, TScriptFunction function,
                              CallingConvention convention = CallingConvention::Register);
    bool isRegistered(const QString& name) const;
    QStringList registeredNames() const; // in upper case, sorted
    // Calls a bound function; nullopt when the name is not bound.
    std::optional<TScriptValue> Call(const QString& name, std::vector<TScriptValue>& args) const;

private:
    std::map<QString, TScriptFunction> functions_; // by upper-case name
};

// The engine component: compiler, executor, the uses-handler and the script
// text (empty: no script).
class TScriptHost {
public:
    TScriptCompiler Comp;
    TScriptExecutor Exec;
    QString Script;
    // Called when a script's uses clause is compiled; it adds the host's
    // declarations and answers whether that worked.
    std::function<bool(TScriptCompiler&)> OnUses;

    // Runs the uses-handler against the compiler; false without a handler or
    // when it fails.
    bool RunUses();
};

} // namespace tarn
