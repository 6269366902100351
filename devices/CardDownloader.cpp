#include "devices/CardDownloader.h"

#include "cardreader/SamplingStrategy.h"
#include "core/VyrThread.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "positions/GPSUfile.h"
#include "positions/GPXfile.h"

CardDownloader::CardDownloader() = default;
CardDownloader::~CardDownloader() = default;

int CardDownloader::PostSetup(const VyrThreadItem& link)
{
    VyrThread* worker = link.thread;
    if (!worker || !worker->IsRunning())
        return 0;
    return worker->PostJob([this, link]() { OnSetup(link); });
}

int CardDownloader::PostDownload(VyrThread* worker, const DownloadRequest& request)
{
    if (!worker || !worker->IsRunning())
        return 0;
    return worker->PostJob([this, request]() { OnDownload(request); });
}

void CardDownloader::OnSetup(const VyrThreadItem& link)
{
    worker_ = link.thread;
    link_ = link;
}

void CardDownloader::OnDownload(const DownloadRequest& request)
{
    cancelRequested_ = false;
    request_ = request;
    Run();
}

void CardDownloader::Run() {}

bool CardDownloader::ParseCardFileName(const std::string&, std::string&, VRT64&) { return false; }
bool CardDownloader::IsSafeFolderName(const std::string& name) { return vyrFile::IsBareFileName(name); }
void CardDownloader::ParseLogLine(CardLogLine&, const std::string&) {}
int CardDownloader::ConvertLogOnly(const std::string&, const std::string&, VRT64, const std::string&,
                                   const std::string&)
{
    return -1;
}
