/*
 * Keeps cookies in a QNetworkCookieJar held behind a private struct. Store parses an answer's
 * values and files them under its URL, and CookieField asks the same jar which of them go with a
 * request.
 */
#include "HttpCookieJar.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace {

QUrl ToQUrl(const std::string& url)
{
    return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
}

} // namespace

struct HttpCookieJar::Jar {
    QNetworkCookieJar cookies;
};

HttpCookieJar::HttpCookieJar() : m_jar(std::make_unique<Jar>()) { }
// Defined here because the unique_ptr can delete Jar only where that type is complete.
HttpCookieJar::~HttpCookieJar() = default;

void HttpCookieJar::Store(const std::string& url, const std::vector<std::string>& setCookieValues)
{
    QList<QNetworkCookie> parsed;
    for (const std::string& value : setCookieValues)
        parsed += QNetworkCookie::parseCookies(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    if (!parsed.isEmpty())
        m_jar->cookies.setCookiesFromUrl(parsed, ToQUrl(url));
}

std::string HttpCookieJar::CookieField(const std::string& url) const
{
    QByteArray field;
    for (const QNetworkCookie& cookie : m_jar->cookies.cookiesForUrl(ToQUrl(url))) {
        // Two matching cookies give "a=1; b=2", without their attributes.
        if (!field.isEmpty())
            field += "; ";
        field += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return field.toStdString();
}
