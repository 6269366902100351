/*
 * Pins the table of document templates: its order, the lookup by id, and which kind a file name
 * leads to. The order counts because the second test takes the first matching entry.
 */
#include "app/DocumentTemplateInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentTemplateInfo, TableOrderAndFields) {
    std::vector<int> ids;
    for (const auto& t : DocumentTemplateTable()) ids.push_back(t.resourceId);
    EXPECT_EQ(ids, (std::vector<int>{129, 116, 180, 181, 205, 106}));

    const DocumentTemplateInfo* zc = FindDocumentTemplate(129);
    ASSERT_TRUE(zc);
    EXPECT_EQ(zc->FileTypeId(), "ViretaZCfile");
    EXPECT_EQ(zc->FilterName(), "ZC Files (*.??#;*.zc)");
    EXPECT_EQ(zc->Extensions(), (std::vector<std::string>{".??#", ".zc"}));
    EXPECT_EQ(FindDocumentTemplate(181)->FileTypeId(), "ViretaZCAfile");
    EXPECT_EQ(FindDocumentTemplate(106)->Extensions(), std::vector<std::string>{});
    // Template 180 exists but has an empty type id, whereas the unknown id 42 gives a null
    // pointer.
    EXPECT_EQ(FindDocumentTemplate(180)->FileTypeId(), "");
    EXPECT_EQ(FindDocumentTemplate(42), nullptr);
}

TEST(DocumentTemplateInfo, FileKinds) {
    struct Case {
        const char* path;
        int matching;  // first kind of the table whose extensions match
        int reopen;    // kind a saved window reopens with
    };
    // The two columns can differ: a .vrm file matches 205 but reopens with none, and the weather
    // text matches none but reopens with 106. "a.ZC" shows that case is ignored, "zc" that the dot
    // is needed.
    const Case cases[] = {
        {"/d/N0103.12#", 129, 129}, {"/d/a.ZC", 129, 129},        {"/d/night.zca", 181, 181}, {"/d/list.VNL", 116, 116},
        {"/d/map.vrm", 205, 0},     {"/d/x_WEATHER.txt", 0, 106}, {"/d/a.wav", 0, 0},         {"/d/zc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int found = 0;
        // Once found is set, later matches are passed over.
        for (const auto& t : DocumentTemplateTable())
            if (!found && t.MatchesFileName(c.path)) found = t.resourceId;
        EXPECT_EQ(found, c.matching);
        EXPECT_EQ(ReopenTemplateFor(c.path), c.reopen);
    }
    // The file is the part before the first ".@"; a plain path comes back unchanged.
    EXPECT_EQ(FileOfLocation("/d/a.zc.@2.@/d/a.zc.@0"), "/d/a.zc");
    EXPECT_EQ(FileOfLocation("/d/a.zc"), "/d/a.zc");
}

}  // namespace
