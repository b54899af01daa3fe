// The options dialog's account forms: fields in the order the service reads
// them, the password hashes, the e-mail options left out when unset, and the
// login reply's e-mail options text.
#include "lobby/AccountForms.h"
#include "lobby/LobbyCipher.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {

QStringList flat(const TFormFields& fields) {
    QStringList out;
    for (const TFormField& f : fields)
        out << f.Name + "=" + f.Value;
    return out;
}

} // namespace

TEST(AccountForms, EditAccountSendsTheCurrentPasswordHashLast) {
    EXPECT_EQ(flat(EditAccountForm("", "a@b.c", "a@b.c", "rex", "secret")),
              (QStringList{"ChangeUsername=", "ChangeEMail=a@b.c", "ChangeEMailAgain=a@b.c",
                           "account=rex", "CurrentPW=" + PasswordHash("secret")}));
    // An empty box sends an empty field, which the service refuses with its
    // own text.
    EXPECT_EQ(flat(EditAccountForm("x", "", "", "rex", "")).last(), "CurrentPW=");
    EXPECT_EQ(flat(EditAccountForm("x", "", "", "rex", "")).first(), "ChangeUsername=x");
}

TEST(AccountForms, ChangePasswordHashesEachBox) {
    EXPECT_EQ(flat(ChangePasswordForm("old", "new", "", "rex")),
              (QStringList{"CurrentPW=" + PasswordHash("old"), "NewPW=" + PasswordHash("new"),
                           "NewPWagain=" + PasswordHash(""), "account=rex"}));
    EXPECT_EQ(PasswordHash("new").size(), 128);
}

TEST(AccountForms, MailSettingsLeaveOutUnsetOptions) {
    const struct {
        TMailOptions options;
        QStringList fields;
        const char* text; // EmailSettings afterwards
    } cases[] = {
        {{true, false, true},
         {"PassReset=yes", "EnableNewsletters=no", "EnableEvents=yes", "account=rex"},
         "110"},
        {{std::nullopt, true, std::nullopt}, {"EnableNewsletters=yes", "account=rex"}, "001"},
        {{}, {"account=rex"}, "000"},
        {{false, std::nullopt, false}, {"PassReset=no", "EnableEvents=no", "account=rex"}, "000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flat(MailSettingsForm(c.options, "rex")), c.fields);
        EXPECT_EQ(EmailSettingsText(c.options), QString::fromLatin1(c.text));
    }
}

TEST(AccountForms, EmailSettingsTextReadsEventsResetNewsletters) {
    const auto o = ReadEmailSettings("101");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(*o, (TMailOptions{false, true, true})); // reset, newsletters, events
    EXPECT_EQ(ReadEmailSettings("0101"), (TMailOptions{true, false, false}));
    EXPECT_EQ(ReadEmailSettings("x1y"), (TMailOptions{true, false, false}));
    EXPECT_FALSE(ReadEmailSettings("10").has_value());
    EXPECT_FALSE(ReadEmailSettings("").has_value());
    EXPECT_EQ(EmailSettingsText(*ReadEmailSettings("101")), "101");
}
