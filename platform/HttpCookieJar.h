// One HTTP client's cookies, kept in memory under the usual cookie rules (domain, path, expiry,
// Secure only over https), on Qt Network's cookie parsing and jar.
#pragma once

#include <memory>
#include <string>
#include <vector>

class HttpCookieJar {
public:
    HttpCookieJar();
    ~HttpCookieJar();
    HttpCookieJar(const HttpCookieJar&) = delete;
    HttpCookieJar& operator=(const HttpCookieJar&) = delete;

    // Stores the cookies of an answer's "Set-Cookie" values, the answer coming from url.
    void Store(const std::string& url, const std::vector<std::string>& setCookieValues);
    // The "Cookie" line's value for a request to url: "name=value" pairs joined by "; ";
    // empty when the jar holds none for it.
    std::string CookieField(const std::string& url) const;

private:
    struct Jar;
    std::unique_ptr<Jar> m_jar;
};
