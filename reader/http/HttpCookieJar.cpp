#include "reader/http/HttpCookieJar.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace {

QUrl ToQUrl(const std::string& url)
{
    return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
}

// The host a cookie belongs to: its domain, without the leading dot of a "Domain" attribute.
QString HostOf(const QNetworkCookie& cookie)
{
    QString domain = cookie.domain();
    return domain.startsWith('.') ? domain.mid(1) : domain;
}

} // namespace

// Qt's jar keeps its cookies in the order they were set, a replaced cookie moving to the end.
struct HttpCookieJar::Jar : QNetworkCookieJar {
    // Of each host's cookies, keeps the newest MaxCookiesPerHost.
    void Bound()
    {
        const QList<QNetworkCookie> cookies = allCookies();
        QHash<QString, std::size_t> newer;
        QList<QNetworkCookie> kept;
        for (auto cookie = cookies.crbegin(); cookie != cookies.crend(); ++cookie) {
            if (++newer[HostOf(*cookie)] <= MaxCookiesPerHost)
                kept.prepend(*cookie);
        }
        if (kept.size() != cookies.size())
            setAllCookies(kept);
    }
};

HttpCookieJar::HttpCookieJar() : m_jar(std::make_unique<Jar>()) { }
HttpCookieJar::~HttpCookieJar() = default;

void HttpCookieJar::ReadRules()
{
    // A cookie for a whole domain is checked against the public suffix list.
    HttpCookieJar().Store("http://charts.example.com/", "rules=read; Domain=example.com; Max-Age=60");
}

void HttpCookieJar::Store(const std::string& url, const std::string& setCookieValue)
{
    // Name, value and attributes together, as RFC 6265 measures a cookie.
    if (setCookieValue.size() > MaxCookieSize)
        return;
    const QList<QNetworkCookie> parsed
        = QNetworkCookie::parseCookies(QByteArray(setCookieValue.data(), static_cast<qsizetype>(setCookieValue.size())));
    if (parsed.isEmpty())
        return;
    m_jar->setCookiesFromUrl(parsed, ToQUrl(url));
    m_jar->Bound();
}

std::string HttpCookieJar::CookieField(const std::string& url) const
{
    QByteArray field;
    for (const QNetworkCookie& cookie : m_jar->cookiesForUrl(ToQUrl(url))) {
        if (!field.isEmpty())
            field += "; ";
        field += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return field.toStdString();
}
