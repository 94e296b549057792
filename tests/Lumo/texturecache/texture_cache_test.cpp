/*
 * Checks a cache that hands out one shared image per file name and owns the images it loads. The
 * fixture makes a recording device current and writes two small bitmaps whose names differ only in
 * folder and case. Tests fetch images through Get, ask them for textures and compare the
 * notifications: event 0 comes when a texture is made, event 1 when an image leaves the cache.
 * Further tests cover which cache is current and calls from several threads.
 */
#include "Lumo/image/ImageFixtures.h"
#include "image/Image.h"
#include "render/RecordingRenderDevice.h"
#include "texturecache/TextureCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace fixtures;

class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderDevice::SetCurrent(&device_);
        std::filesystem::create_directories(folder_.Path("Img"));
        std::filesystem::create_directories(folder_.Path("other"));
        // The sizes differ on purpose: 4 x 3 against 8 x 8 lets a test tell from the width which
        // of the two files was loaded.
        WriteBmp("Img/Logo.PNG.bmp", 4, 3);
        WriteBmp("other/logo.png.bmp", 8, 8);
    }
    // Runs before the members are destroyed, so the current device pointer never refers to a dead
    // device_.
    void TearDown() override { RenderDevice::SetCurrent(nullptr); }

    void WriteBmp(const std::string& name, int width, int height) {
        const Picture picture = Pattern(width, height, 3);
        WriteFile(folder_.Path(name), MakeBmp(width, height, BmpOptions{}, &picture));
    }
    // Records every notification as (event, image).
    void Watch(TextureCache& cache) {
        // The callback keeps a pointer to the fixture, and destroying a cache raises events too.
        // The cache must therefore go first, which holds as long as it is a local of the test
        // body.
        cache.SetNotification([this](int event, Image* image) { events_.emplace_back(event, image); });
    }

    TempFolder folder_;
    RecordingRenderDevice device_;
    std::vector<std::pair<int, Image*>> events_;
};

// The lookup key is the last part of the path, compared without regard to case, and both slash
// kinds separate folders. The second Get therefore returns the 4 x 3 image although its own path
// names the 8 x 8 file.
TEST_F(TextureCacheTest, OneImagePerFileNameWhateverTheFolderOrCase) {
    TextureCache cache;
    Image* first = cache.Get("Img\\Logo.PNG.bmp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Get("other/logo.png.bmp"), first);
    EXPECT_EQ(first->GetWidth(), 4);  // loaded from the first path
    EXPECT_EQ(first->GetOwner(), &cache);
    EXPECT_NE(cache.Find("x/LOGO.png.BMP"), cache.End());
    EXPECT_EQ(cache.Find("x/nothing.bmp"), cache.End());
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(device_.TexturesCreated(), 0);  // headers only
}

TEST_F(TextureCacheTest, MissingOrUnknownPicturesAreNotRemembered) {
    TextureCache cache;
    EXPECT_EQ(cache.Get(""), nullptr);
    EXPECT_EQ(cache.Get("Img/missing.bmp"), nullptr);
    EXPECT_EQ(cache.Get("Img/missing.bmp"), nullptr);
    WriteFile(folder_.Path("notes.txt"), {'h', 'i'});
    EXPECT_EQ(cache.Get("notes.txt"), nullptr);
    EXPECT_EQ(cache.Size(), 0u);
    WriteBmp("Img/missing.bmp", 2, 2);
    EXPECT_NE(cache.Get("Img/missing.bmp"), nullptr);  // tried again, found now
}

// The image outlives its texture: after the release it still knows its size, and the next
// GetTexture makes a second texture and raises event 0 again, even though the pixels had been
// dropped after the first.
TEST_F(TextureCacheTest, TexturesAreMadeWhenDrawnAndReleasedAllAtOnce) {
    TextureCache cache;
    Watch(cache);
    Image* image = cache.Get("Img/Logo.PNG.bmp");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetTexture(), nullptr);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], std::make_pair(0, image));
    EXPECT_TRUE(image->GetPixels().empty());

    cache.ReleaseTextures();
    EXPECT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetHeight(), 3);
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(device_.TexturesCreated(), 2);
}

TEST_F(TextureCacheTest, TheNotificationCanGiveADisplaySize) {
    // As the host does for a screen scale of 2.
    TextureCache cache;
    // Event 0 arrives during GetTexture, so the new size shows only after that call. The image
    // goes from 4 x 3 to 8 x 6, while the texture keeps the 4 pixels of the file.
    cache.SetNotification([](int event, Image* image) {
        if (event == 0) image->Rescale(image->GetWidth() * 2, image->GetHeight() * 2, false);
    });
    Image* image = cache.Get("Img/Logo.PNG.bmp");
    Texture* texture = image->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(texture->GetWidth(), 4);
}

TEST_F(TextureCacheTest, DeletingACachedImageRemovesItsEntry) {
    TextureCache cache;
    Watch(cache);
    Image* image = cache.Get("Img/Logo.PNG.bmp");
    // Deleting the image makes it leave the cache by itself; a leftover entry would point to freed
    // memory. An image the cache does not hold is refused by Detach without an event.
    delete image;
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, 1);
    EXPECT_EQ(cache.Find("Logo.PNG.bmp"), cache.End());
    Image stranger;
    EXPECT_FALSE(cache.Detach(&stranger));
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_NE(cache.Get("Img/Logo.PNG.bmp"), nullptr);
}

TEST_F(TextureCacheTest, DestroyingTheCacheAnnouncesAndDeletesEveryImage) {
    auto cache = std::make_unique<TextureCache>();
    Watch(*cache);
    Image* a = cache->Get("Img/Logo.PNG.bmp");
    WriteBmp("b.bmp", 1, 1);
    Image* b = cache->Get("b.bmp");
    ASSERT_NE(b, nullptr);
    a->GetTexture();
    // Drops the event 0 from the texture of a, leaving just those of the destruction. Image b
    // never had a texture and is announced all the same. Only the codes are compared, since the
    // recorded pointers are dead by then.
    events_.clear();
    cache.reset();
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].first, 1);
    EXPECT_EQ(events_[1].first, 1);
}

TEST_F(TextureCacheTest, TheFirstCacheBecomesCurrentUntilItIsDestroyed) {
    // A new cache becomes current only if there is none, so the test starts from an empty slot.
    TextureCache::SetCurrent(nullptr);
    {
        TextureCache first;
        EXPECT_EQ(TextureCache::GetCurrent(), &first);
        {
            TextureCache second;
            EXPECT_EQ(TextureCache::GetCurrent(), &first);
            TextureCache::SetCurrent(&second);
            EXPECT_EQ(TextureCache::GetCurrent(), &second);
        }
        // Destroying the current cache empties the slot; it does not go back to first, although
        // that one is still alive.
        EXPECT_EQ(TextureCache::GetCurrent(), nullptr);
    }
    TextureCache third;
    EXPECT_EQ(TextureCache::GetCurrent(), &third);
    TextureCache::SetCurrent(nullptr);
}

TEST_F(TextureCacheTest, ConcurrentGetsOfOneNameShareOneImage) {
    TextureCache cache;
    std::vector<Image*> results(8, nullptr);
    std::vector<std::thread> threads;
    const std::string path = folder_.Path("Img/Logo.PNG.bmp");
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element of a vector that is never resized, so the results need no lock and are
        // read after the joins.
        threads.emplace_back([&, i] { results[i] = cache.Get(path); });
    }
    for (auto& thread : threads) thread.join();
    for (Image* image : results) EXPECT_EQ(image, results[0]);
    // Eight null results would also be equal to one another, so this check is needed beside the
    // loop.
    EXPECT_NE(results[0], nullptr);
    EXPECT_EQ(cache.Size(), 1u);
}

}  // namespace
