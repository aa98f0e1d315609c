#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

void ShellOpen(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
