// A render device without a display: textures keep their pixels in memory and
// every drawing call is appended to a log with its arguments and the drawing
// state it met (colour, clip, scale and rotation), so tests and tools can
// check what was drawn and how. Text goes through the real text cache: pair
// it with FixedMetricsFont (font/FixedMetricsFont.h) for fixed glyph metrics;
// a text draw logs "DrawText" followed by one "DrawTexture" per strip.
// Its frame digest is made of the calls it logs (with the contents of the
// textures and the vertices drawn); a dry frame's calls reach the digest
// only, not the log.
#pragma once

#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <cstdint>
#include <string>
#include <vector>

class MemoryTexture final : public Texture {
public:
    explicit MemoryTexture(RenderDevice* device) : Texture(device) {}

    bool Upload(const std::uint8_t* pixels, int width, int height, bool hasAlpha) override;
    void Release() override;
    // Copies GetWidth() x GetHeight() pixels of 3 or 4 bytes into the buffer.
    bool ReadPixels(void* buffer) override;

    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    int UploadCount() const { return uploads_; }

private:
    std::vector<std::uint8_t> pixels_;
    int uploads_ = 0;
};

class RecordingRenderDevice : public RenderDevice {
public:
    struct Call {
        std::string name;          // the operation, e.g. "FillRect"
        std::vector<int> values;   // its integer arguments in order
        Texture* texture = nullptr;
        std::uint32_t color = 0;   // the current colour when it was called
        std::string text;          // DrawText: the text
        RenderRect clip;           // the clip rectangle when it was called
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float rotation = 0.0f;
        std::uint32_t textColor = 0;  // the text colour when it was called
    };

    bool Init(void* nativeWindow) override;
    void Release() override;
    void Reserved() override {}
    void Clear(std::uint32_t color) override;
    // Recorded as "Damage" with left, top, right and bottom, or none.
    void SetDamage(const RenderRect* rect) override;
    void BeginFrame() override;
    void EndFrame() override;
    bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) override;
    bool DrawTextureAt(Texture* texture, int x, int y) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawLineLoop(const RenderPoint* points, int count) override;
    void FillRect(int x, int y, int w, int h) override;
    void FillPolygon(const RenderPoint* points, int count) override;
    bool DrawText(std::string_view text, int x, int y) override;
    Texture* CreateTexture() override;
    // Logged as "DrawColoredVertices" {mode, count}, "DrawTexturedVertices"
    // {mode, count} with the tint as colour, "SetLineWidth" {width x 100};
    // the vertices of the last vertex call are kept.
    void DrawColoredVertices(const ColoredVertex* vertices, int count, int mode) override;
    void DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                              std::uint32_t tint) override;
    void SetLineWidth(float width) override;
    const std::vector<ColoredVertex>& LastColoredVertices() const { return lastColored_; }
    const std::vector<TexturedVertex>& LastTexturedVertices() const { return lastTextured_; }

    const std::vector<Call>& Calls() const { return calls_; }
    // The logged calls of one operation, in order.
    std::vector<Call> CallsNamed(std::string_view name) const;
    void ClearCalls() { calls_.clear(); }
    int TexturesCreated() const { return texturesCreated_; }
    // While set, every texture upload fails (as a device out of memory would).
    void SetFailUploads(bool fail) { failUploads_ = fail; }
    bool FailUploads() const { return failUploads_; }

protected:
    bool KeepsFrameDigest() const override { return true; }

private:
    void Record(const char* name, std::vector<int> values, Texture* texture = nullptr, std::string_view text = {});

    std::vector<Call> calls_;
    std::vector<ColoredVertex> lastColored_;
    std::vector<TexturedVertex> lastTextured_;
    int texturesCreated_ = 0;
    bool failUploads_ = false;
};
