#pragma once
// The three account settings forms of the options dialog (e-mail change,
// password change, e-mail options) with their scripts, and the e-mail
// options text of the login reply. The forms go out through the shared
// account form post (PostAccountForm) with the login's session cookie.

#include "lobby/AccountService.h"

#include <QString>
#include <optional>

namespace tarn {

inline constexpr char kEditAccountScriptPath[] = "/accounts/?scriptname=EditAccount.php";
inline constexpr char kChangePasswordScriptPath[] = "/accounts/?scriptname=changepw.php";
inline constexpr char kMailSettingsScriptPath[] = "/accounts/?scriptname=mailsettings.php";

// "Edit Account Information": ChangeUsername (the hidden box, normally
// empty), ChangeEMail, ChangeEMailAgain, account, and CurrentPW, the hash
// of the current password (empty when the box is empty), which the service
// asks for before it changes the e-mail address.
TFormFields EditAccountForm(const QString& changeUsername, const QString& email,
                            const QString& emailAgain, const QString& account,
                            const QString& currentPassword);

// "Change Password": CurrentPW, NewPW, NewPWagain, each the password hash of
// its box, and account.
TFormFields ChangePasswordForm(const QString& current, const QString& newPassword,
                               const QString& newAgain, const QString& account);

// The three e-mail options; nullopt when neither of a pair's buttons is
// checked, and that field is then left out.
struct TMailOptions {
    std::optional<bool> PassReset;
    std::optional<bool> Newsletters;
    std::optional<bool> Events;
    friend bool operator==(const TMailOptions&, const TMailOptions&) = default;
};

// "EMail Options": PassReset, EnableNewsletters, EnableEvents as "yes" or
// "no", then account.
TFormFields MailSettingsForm(const TMailOptions& options, const QString& account);

// The login reply's EmailSettings: three characters "0"/"1" for events,
// password reset and newsletters, in that order. Nullopt for a shorter text;
// a character other than "1" reads as off.
std::optional<TMailOptions> ReadEmailSettings(const QString& text);

// The EmailSettings text after the service took the options: an unset
// option counts as off.
QString EmailSettingsText(const TMailOptions& options);

} // namespace tarn
