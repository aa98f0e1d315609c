// One HTTP client's cookies, kept in memory under the usual cookie rules (domain, path, expiry,
// Secure only over https), on Qt Network's cookie parsing and jar. The jar is bounded by RFC
// 6265's minimums (section 6.1): a cookie of more than 4096 bytes is not stored, and a host keeps
// at most 50, those set longest ago giving way first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class HttpCookieJar {
public:
    static constexpr std::size_t MaxCookieSize = 4096;
    static constexpr std::size_t MaxCookiesPerHost = 50;

    HttpCookieJar();
    ~HttpCookieJar();
    // Reads now what the cookie rules read when they first need it (the public suffix list),
    // for a process that will open no file later.
    static void ReadRules();
    HttpCookieJar(const HttpCookieJar&) = delete;
    HttpCookieJar& operator=(const HttpCookieJar&) = delete;

    // Stores the cookies of one "Set-Cookie" value of an answer that came from url.
    void Store(const std::string& url, const std::string& setCookieValue);
    // The "Cookie" line's value for a request to url: "name=value" pairs joined by "; ";
    // empty when the jar holds none for it.
    std::string CookieField(const std::string& url) const;

private:
    struct Jar;
    std::unique_ptr<Jar> m_jar;
};
