/*
 * Builds the name-value field lists posted by the account settings forms, hashing password boxes
 * with PasswordHash, and converts the e-mail options to and from the three-character text of the
 * login reply. ReadEmailSettings and EmailSettingsText use the same character order, so a text of
 * three "0"/"1" characters survives a round trip.
 */
#include "lobby/AccountForms.h"

#include "lobby/LobbyCipher.h"

namespace tarn {
namespace {

QString yesNo(bool on) {
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

// An unset option writes '0', the same as off, so the text cannot tell the two apart.
QChar flag(const std::optional<bool>& on) {
    return on.value_or(false) ? QLatin1Char('1') : QLatin1Char('0');
}

} // namespace

TFormFields EditAccountForm(const QString& changeUsername, const QString& email,
                            const QString& emailAgain, const QString& account,
                            const QString& currentPassword) {
    // An empty current-password box is sent as an empty value rather than as the hash of an empty
    // string.
    return {
        {QStringLiteral("ChangeUsername"), changeUsername},
        {QStringLiteral("ChangeEMail"), email},
        {QStringLiteral("ChangeEMailAgain"), emailAgain},
        {QStringLiteral("account"), account},
        {QStringLiteral("CurrentPW"),
         currentPassword.isEmpty() ? QString() : PasswordHash(currentPassword)},
    };
}

TFormFields ChangePasswordForm(const QString& current, const QString& newPassword,
                               const QString& newAgain, const QString& account) {
    return {
        {QStringLiteral("CurrentPW"), PasswordHash(current)},
        {QStringLiteral("NewPW"), PasswordHash(newPassword)},
        {QStringLiteral("NewPWagain"), PasswordHash(newAgain)},
        {QStringLiteral("account"), account},
    };
}

TFormFields MailSettingsForm(const TMailOptions& options, const QString& account) {
    TFormFields fields;
    // Each unset option is left out entirely, and account is always appended last, so options with
    // nothing set yield only the account field.
    if (options.PassReset)
        fields.append({QStringLiteral("PassReset"), yesNo(*options.PassReset)});
    if (options.Newsletters)
        fields.append({QStringLiteral("EnableNewsletters"), yesNo(*options.Newsletters)});
    if (options.Events)
        fields.append({QStringLiteral("EnableEvents"), yesNo(*options.Events)});
    fields.append({QStringLiteral("account"), account});
    return fields;
}

std::optional<TMailOptions> ReadEmailSettings(const QString& text) {
    // Characters past the third are ignored. Example: "101" reads as Events on, PassReset off,
    // Newsletters on.
    if (text.size() < 3)
        return std::nullopt;
    auto on = [&](int i) { return text.at(i) == QLatin1Char('1'); };
    TMailOptions o;
    o.Events = on(0);
    o.PassReset = on(1);
    o.Newsletters = on(2);
    return o;
}

QString EmailSettingsText(const TMailOptions& options) {
    return QString(flag(options.Events)) + flag(options.PassReset) + flag(options.Newsletters);
}

} // namespace tarn
