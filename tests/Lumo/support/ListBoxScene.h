// A 400 x 600 list of 100,000 items in 4 columns with a header, one frozen
// column and a selected row, on the recording device with the fixed-metrics
// font, drawn two ways: through the list (Update + Draw) and as a plain loop
// issuing the identical device calls for the visible cells only. The list
// benchmark times both at the top, the middle and the bottom; a test checks
// that their call logs are equal.
#pragma once

#include "controls/ListBox.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/RecordingRenderDevice.h"

#include <algorithm>
#include <string>
#include <vector>

class ListBoxScene {
public:
    static constexpr int kItems = 100000;
    static constexpr int kColumns = 4;
    static constexpr int kFontSize = 10;
    static constexpr int kLeft = 20;
    static constexpr int kTop = 30;

    ListBoxScene() {
        UseWithFixedMetrics(device, 1280, 1024, 2000);
        device.SetClip(nullptr);
        list.Left = kLeft;
        list.Top = kTop;
        list.Width = 400;
        list.Height = 600;
        list.Font.Size = kFontSize;
        list.HeaderFont = list.Font;
        list.ShowHeader = true;
        list.FreezeColumns = 1;
        list.AutoScroll = false;  // the bars stay hidden; their positions still scroll
        list.BevelStyle = Panel::BEVEL_NONE;
        list.ItemWidth = 120;  // wider than the list together: it scrolls across
        list.Headers.items = {"Code", "Name", "Price", "Change"};
        for (int i = 0; i < kItems; ++i) list.Items.items.push_back(CellText(i));
        list.Invalidate();
        list.Update();
    }
    ~ListBoxScene() { RenderDevice::SetCurrent(nullptr); }
    ListBoxScene(const ListBoxScene&) = delete;
    ListBoxScene& operator=(const ListBoxScene&) = delete;

    static std::string CellText(int i) {
        static const char* const names[] = {"TSMC", "Hon Hai", "MediaTek", "Delta", "Fubon", "Cathay"};
        switch (i % kColumns) {
            case 0:
                return std::to_string(1000 + i / kColumns);
            case 1:
                return names[(i / kColumns) % 6];
            case 2:
                return std::to_string(100 + (i * 7) % 900) + "." + std::to_string(i % 10);
            default:
                return (i % 3 == 0 ? "-" : "+") + std::to_string(i % 50) + "%";
        }
    }

    // Scrolls to the top (0), the middle (1) or the bottom (2), selects a row
    // a few rows into the view and lays the list out.
    void ScrollTo(int where) {
        list.HScrollBar->Position = 25;
        list.VScrollBar->Position = where == 0 ? 0 : where == 1 ? list.GetContentHeight(false) / 2 : 1 << 30;
        list.Update();
        list.RowIndex = list.ScrollY / list.ItemHeight + 3;
        list.Update();
    }

    void DrawList() {
        list.Update();
        list.Draw();
    }

    // The same device calls, computed for the visible cells only.
    void DrawDirect() {
        const int x0 = list.Left;
        const int y0 = list.Top;
        const int width = list.Width;
        const int height = list.Height;
        const int itemHeight = list.ItemHeight;
        const int band = list.HeaderBand;
        const int scrollX = list.ScrollX;
        const int scrollY = list.ScrollY;
        const RenderRect saved = device.GetClip();
        int columnLeft[kColumns + 1] = {0};
        for (int c = 0; c < kColumns; ++c) columnLeft[c + 1] = columnLeft[c] + list.ColumnWidths[c];
        const int frozenWidth = columnLeft[1];
        const int total = columnLeft[kColumns];

        Fill(PackColor(list.Color), x0, y0, width, height);
        const int selectedTop = list.RowIndex * itemHeight - scrollY;
        if (selectedTop + itemHeight / 2 >= 0) {
            Fill(PackColor(list.HighlightColor), x0 - scrollX, y0 + selectedTop + band, total, itemHeight);
        }

        Fill(PackColor(list.HeaderColor), x0 - scrollX, y0, total, list.HeaderHeight);
        for (int c = 0; c < kColumns; ++c) {
            const bool frozen = c == 0;
            const int x = columnLeft[c] - (frozen ? 0 : scrollX);
            const int right = x + list.ColumnWidths[c];
            const int left = frozen ? std::max(x, 0) : std::max({x, 0, frozenWidth});
            Cell(x0 + left, y0, x0 + std::min(right, width) + 1, y0 + std::min(list.HeaderHeight, height) + 1);
            Frame(x0 + x, y0, list.ColumnWidths[c], list.HeaderHeight);
            Text(PackColor(list.GridColor), list.Headers.items[c], x0 + x + list.TextPadding, y0 + (list.HeaderHeight - list.CharHeight) / 2);
        }

        const int firstRow = std::max(0, (scrollY + itemHeight - 1) / itemHeight - 1);
        const int rows = (kItems + kColumns - 1) / kColumns;
        for (int row = firstRow; row < rows; ++row) {
            const int top = row * itemHeight + band - scrollY;
            if (top > height) break;
            for (int c = 0; c < kColumns; ++c) {
                const bool frozen = c == 0;
                const int x = columnLeft[c] - (frozen ? 0 : scrollX);
                const int right = x + list.ColumnWidths[c];
                if (!frozen && right < frozenWidth) continue;
                const int left = frozen ? std::max(x, 0) : std::max({x, 0, frozenWidth});
                Cell(x0 + left, y0 + std::max(top, band), x0 + std::min(width, right) + 1,
                     y0 + std::min(height, top + itemHeight) + 1);
                Frame(x0 + x, y0 + top, list.ColumnWidths[c], itemHeight);
                Text(PackColor(list.Color), list.Items.items[static_cast<std::size_t>(row * kColumns + c)], x0 + x + list.TextPadding,
                     y0 + top + (itemHeight - list.CharHeight) / 2);
            }
        }
        device.SetClip(&saved);
    }

    RecordingRenderDevice device;
    ListBox list;

private:
    void Fill(std::uint32_t color, int x, int y, int w, int h) {
        device.SetColor(color);
        device.FillRect(x, y, w, h);
    }
    void Cell(int left, int top, int right, int bottom) {
        const RenderRect clip{left, top, right, bottom};
        device.SetClip(&clip);
    }
    void Frame(int x, int y, int w, int h) {
        device.SetColor(PackColor(list.GridColor));
        device.FrameRect(x, y, w, h);
    }
    void Text(std::uint32_t color, const std::string& text, int x, int y) {
        device.SetColor(color);
        device.SelectFont("", kFontSize, 0);
        int w = 0;
        int h = 0;
        device.MeasureText(text, w, h);
        device.SetTextColors(0xFFFFFFFFu, 0xFF000000u);
        device.DrawText(text, x, y);
    }
};
