/*
 * Parses Pascal-style declarations for the compiler side and keeps the name-to-function table for
 * the executor side. TScriptHost ties the two together by handing its compiler to the
 * uses-handler. Both sides match names without regard to case: the compiler compares
 * case-insensitively, and the executor stores and looks up upper-case keys.
 */
#include "emulator/ScriptHost.h"

#include <QRegularExpression>

namespace tarn {

std::optional<TScriptDeclaration> ParseScriptDeclaration(const QString& text) {
    // Captures the keyword, the name, the text inside one pair of parentheses and an optional
    // result type, followed by a single semicolon. "function ReadPointer(Address: LongWord):
    // LongWord;" gives parameter text "Address: LongWord" and result "LongWord"; nested
    // parentheses never match.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(function|procedure)\s+([A-Za-z_][A-Za-z0-9_]*)\s*)"
                       R"((?:\(([^()]*)\))?\s*(?::\s*([^;:()]+?))?\s*;\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    TScriptDeclaration d;
    d.IsFunction = m.captured(1).compare(QLatin1String("function"), Qt::CaseInsensitive) == 0;
    d.Name = m.captured(2);
    // Parameters are split at semicolons and each must carry a colon type, so "a: Byte; b" is
    // refused because of b.
    for (const QString& part : m.captured(3).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString parameter = part.simplified();
        if (parameter.isEmpty())
            continue;
        if (!parameter.contains(QLatin1Char(':')))
            return std::nullopt; // a parameter without a type
        d.Parameters << parameter;
    }
    d.ResultType = m.captured(4).trimmed();
    // A procedure with a result type is refused; a function without one is accepted with an empty
    // ResultType.
    if (!d.IsFunction && !d.ResultType.isEmpty())
        return std::nullopt;
    d.Text = text;
    return d;
}

bool TScriptCompiler::AddDelphiFunction(const QString& declaration) {
    const std::optional<TScriptDeclaration> d = ParseScriptDeclaration(declaration);
    if (!d)
        return false;
    // A name already added, in any case, is refused, so the first declaration of a name stays.
    for (const TScriptDeclaration& known : declarations_) {
        if (known.Name.compare(d->Name, Qt::CaseInsensitive) == 0)
            return false;
    }
    declarations_.push_back(*d);
    return true;
}

bool TScriptExecutor::RegisterDelphiMethod(const QString& name, TScriptFunction function,
                                           CallingConvention) {
    // "readpointer" and "ReadPointer" share one key, so the second registration is refused, and so
    // is an empty std::function.
    const QString key = name.toUpper();
    if (key.isEmpty() || !function || functions_.count(key) != 0)
        return false;
    functions_.emplace(key, std::move(function));
    return true;
}

bool TScriptExecutor::isRegistered(const QString& name) const {
    return functions_.count(name.toUpper()) != 0;
}

QStringList TScriptExecutor::registeredNames() const {
    QStringList names;
    for (const auto& entry : functions_)
        names << entry.first;
    return names;
}

std::optional<TScriptValue> TScriptExecutor::Call(const QString& name,
                                                  std::vector<TScriptValue>& args) const {
    const auto it = functions_.find(name.toUpper());
    if (it == functions_.end())
        return std::nullopt;
    // args is passed on by reference, so an out parameter written by the function reaches the
    // caller.
    return it->second(args);
}

bool TScriptHost::RunUses() {
    return OnUses ? OnUses(Comp) : false;
}

} // namespace tarn
