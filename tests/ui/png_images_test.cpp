// Pictures read ahead on a worker thread, as the launcher takes them.
#include "test_support.h"
#include "ui/widgets/png_images.h"

#include <cairomm/context.h>
#include <glib.h>
#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::test;

// Pictures read ahead on a worker are the pictures themselves; a broken or missing one is
// nothing, whether it was read ahead or not, and each is taken once (then read from its file).
TEST(PngSurfaces, PicturesReadAheadAreTheSameAndBrokenOnesAreNothing) {
    test::TempDir dir;
    const std::string good = dir.path() + "/gut.png";
    const std::string broken = dir.path() + "/kaputt.png";
    const std::string missing = dir.path() + "/fehlt.png";
    {
        auto picture = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 3, 2);
        auto cr = Cairo::Context::create(picture);
        cr->set_source_rgb(1, 0, 0);
        cr->paint();
        picture->write_to_png(good);
    }
    g_file_set_contents(broken.c_str(), "kein Bild", -1, nullptr);
    prefetchPngSurfaces({good, broken, missing});
    runLoopUntil([] { return false; }, 200); // time for the worker
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "read ahead" : "from the file");
        auto picture = loadPngSurface(good);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->get_width(), 3);
        EXPECT_EQ(picture->get_height(), 2);
        picture->flush();
        const auto* pixel = reinterpret_cast<const uint32_t*>(picture->get_data());
        EXPECT_EQ(pixel[0], 0xFFFF0000u); // opaque red
        EXPECT_FALSE(loadPngSurface(broken));
        EXPECT_FALSE(loadPngSurface(missing));
    }
    prefetchPngSurfaces({good});
    dropPrefetchedPngSurfaces();
    EXPECT_TRUE(loadPngSurface(good));
}
