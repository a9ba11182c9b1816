/*
 * Checks the support mail link and how TMisc::Target turns a quoted path, a mail link or a web
 * address into a QUrl for the desktop. The link is the address placed between fixed subject and
 * body pieces and wrapped in double quotes, with blanks and commas left unencoded. Target drops
 * the quotes, keeps every character of a local path in the file name, and returns an empty URL for
 * empty input.
 */
#include "common/build_settings.h"
#include "help/mail_link.h"
#include "help/misc.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace scaffaro;

TEST(MailLink, FixedPiecesAroundTheAddressWithNothingEncoded)
{
    EXPECT_EQ(ComposeSupportMailLink(QStringLiteral("a.b@esempio.it")),
              QStringLiteral("\"mailto:a.b@esempio.it?subject=Software Scaffaro&body=Salve, "
                             "desidererei avere le seguenti informazioni sul software in "
                             "oggetto:\""));
    // With no argument the link uses the support address from the build settings.
    EXPECT_EQ(ComposeSupportMailLink(),
              ComposeSupportMailLink(QString::fromUtf8(SupportMailAddress)));
}

TEST(Opener, HandsTheDesktopTheTargetWithoutQuotes)
{
    // Paths keep "#", "?" and blanks as part of the file name.
    const QUrl path = TMisc::Target(QStringLiteral("\"/tmp/Scaffaro #2/Catalogo? Libri.xls\""));
    EXPECT_TRUE(path.isLocalFile());
    EXPECT_EQ(path.toLocalFile(), QStringLiteral("/tmp/Scaffaro #2/Catalogo? Libri.xls"));

    const QUrl mail = TMisc::Target(ComposeSupportMailLink(QStringLiteral("aiuto@esempio.it")));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("aiuto@esempio.it"));
    // QUrlQuery, decoding fully, shows that the unencoded subject and body still reach the mail
    // client whole.
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              QStringLiteral("Software Scaffaro"));
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              QStringLiteral("Salve, desidererei avere le seguenti informazioni sul software in "
                             "oggetto:"));

    const QUrl site = TMisc::Target(QStringLiteral("https://www.scaffaro.it"));
    EXPECT_EQ(site.scheme(), QStringLiteral("https"));
    EXPECT_EQ(site.host(), QStringLiteral("www.scaffaro.it"));

    // A text that is only the two quotes, and a null string, both give an empty URL.
    EXPECT_TRUE(TMisc::Target(QStringLiteral("\"\"")).isEmpty());
    EXPECT_TRUE(TMisc::Target(QString()).isEmpty());
}
