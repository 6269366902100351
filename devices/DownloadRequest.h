#pragma once
// What one card download is asked to do: the record the owner hands to
// CardDownloader::PostDownload, copied there and owned by the queued job.
#include <string>

struct DownloadRequest {
    // 1 when the source folder lies on a removable drive; card files are
    // deleted (eraseCard) only then.
    int sourceRemovable = 1;
    // 1: delete each card file once its copy succeeded; the card's GPS.txt is
    // emptied instead of deleted.
    int eraseCard = 1;
    // Naming form of the ZC call files, handed unchanged to the ZC writer:
    // nonzero ".zc" names, zero the older "*.??#" names.
    int zcNaming = 1;
    // 1: each night's results go into a folder "YYYYMMDD".
    int folderPerNight = 0;
    // Largest DAT file reported, in 512-byte sectors (513: a signature sector
    // and 512 sampling-table sectors).
    int maxDatSectors = 513;
    // The card's root folder and the output folder; a trailing separator is
    // added when missing. Neither may be empty: an empty path is refused,
    // never taken as the current folder.
    std::string source;
    std::string destination;
};
