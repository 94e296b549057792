// The strategy list on GTK: 1,000 strategies shown through
// MainForm::ShowFolderItems (rows, sub-items and fitted columns) against the
// same rows appended straight to a GtkListStore behind a GtkTreeView with
// its columns autosized. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "mainframe/MainForm.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "strategytree/StrategyItem.h"
#include "wickcenter/ServerTable.h"

namespace {

namespace fs = std::filesystem;
constexpr int kStrategies = 1000;

// The four texts of a row, in the order of the list's columns.
struct Strategy {
    std::string name, trade, tags, description;
};

// Gives both benchmarks the same rows. Odd indexes get "多" and even ones "空", and the tag number
// repeats after 17 rows: index 18 gives "策略 18", "空" and "突破,量增 1".
std::vector<Strategy> Strategies() {
    std::vector<Strategy> list;
    for (int i = 0; i < kStrategies; ++i) {
        list.push_back({"策略 " + std::to_string(i), i % 2 ? "多" : "空", "突破,量增 " + std::to_string(i % 17),
                        "均線黃金交叉後量增突破的做多策略 " + std::to_string(i)});
    }
    return list;
}

// A main window logged in without a service: the login dialog is ended as
// if the member had logged in, every address is a closed local port, and the
// OpenGL view is left out.
class BenchMainForm {
public:
    // The folder, server table, game form factory and login timer are all set up before the
    // MainForm is made, since its constructor is where they have to be in effect.
    BenchMainForm() {
        folder_ = bench::MakeScratchFolder("strategy-list-");
        previous_ = fs::current_path();
        fs::current_path(folder_);
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        ServerTable table;
        for (std::string& entry : table.entries) entry = "https://127.0.0.1:9/closed";
        SetActiveServerTable(table);
        MainForm::MakeGameForm() = [](plat::WindowId) { return static_cast<GameForm*>(nullptr); };
        g_timeout_add(
            0,
            [](gpointer) -> gboolean {
                const plat::WindowId login = plat::FindWindow("LoginDialog", "");
                // The timer keeps firing until the dialog exists and its modal loop runs, because
                // EndModal needs a running loop to end. It then removes itself.
                if (login == plat::kNoWindow || !plat::IsInModalLoop(login)) return G_SOURCE_CONTINUE;
                plat::EndModal(login, 1);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        form = std::make_unique<MainForm>();
    }
    // The order matters: the window is closed and freed, the messages this leaves are handled, and
    // the current folder is put back before the scratch folder is removed.
    ~BenchMainForm() {
        if (form && form->Handle() != plat::kNoWindow) form->Close();
        form.reset();
        plat::PumpMessages();
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    std::unique_ptr<MainForm> form;

private:
    std::string folder_;
    fs::path previous_;
};

void BM_ShowFolderItems_Ours(benchmark::State& state) {
    if (plat::GetNativeDisplay() == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    BenchMainForm bench;
    MainForm& form = *bench.form;
    // Covers a login that did not go through as well as a window without its list, so the loop
    // below does not run against a missing control.
    if (!form.IsLoggedIn() || form.GetStrategyList() == plat::kNoWindow) {
        state.SkipWithError("the main window was not made");
        return;
    }
    // The items are built once, outside the timed loop, so the measurement covers showing them and
    // not making them.
    std::vector<RefHolder<PyItem>> items;
    for (const Strategy& s : Strategies()) {
        auto* item = new StrategyItem();
        item->name = s.name;
        item->SetTradeText(s.trade == "多" ? u"多" : u"空");
        item->tag = s.tags;
        item->description = s.description;
        items.push_back(RefHolder<PyItem>::Adopt(item));
    }
    // Messages left from making the window are handled here, before timing starts.
    plat::PumpMessages();
    for (auto _ : state) {
        form.ShowFolderItems(items);
        benchmark::DoNotOptimize(plat::ListRowCount(form.GetStrategyList()));
    }
    // Counts rows, not calls: 10 iterations report 10,000 items.
    state.SetItemsProcessed(state.iterations() * kStrategies);
}
BENCHMARK(BM_ShowFolderItems_Ours)->Name("BM_ShowFolderItems/Ours")->Unit(benchmark::kMillisecond);

// The baseline makes the window, store and view once, then times clearing the store, filling it
// again and sizing the columns.
void BM_ShowFolderItems_GtkDirect(benchmark::State& state) {
    // Unlike gtk_init, this returns false without a display instead of ending the program, so the
    // benchmark can be skipped.
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 400);
    GtkListStore* store = gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    const char* titles[] = {"名稱", "多空  ", "策略標籤  ", "描述"};
    for (int column = 0; column < 4; ++column) {
        // Binds view column n to store column n, so the titles, the store's types and the insert
        // below must keep the same order.
        GtkTreeViewColumn* c = gtk_tree_view_column_new_with_attributes(titles[column], gtk_cell_renderer_text_new(),
                                                                        "text", column, nullptr);
        gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), c);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration();
    const std::vector<Strategy> strategies = Strategies();
    for (auto _ : state) {
        // The store stays attached to the view, so the view's reaction to each removed and
        // inserted row is part of the measured time.
        gtk_list_store_clear(store);
        for (const Strategy& s : strategies) {
            GtkTreeIter iter;
            // Position -1 appends the row, and the final -1 ends the list of column and value
            // pairs. The store copies the strings.
            gtk_list_store_insert_with_values(store, &iter, -1, 0, s.name.c_str(), 1, s.trade.c_str(), 2,
                                              s.tags.c_str(), 3, s.description.c_str(), -1);
        }
        gtk_tree_view_columns_autosize(GTK_TREE_VIEW(view));
        // A null parent asks for the number of top-level rows, the counterpart of ListRowCount in
        // the other benchmark.
        benchmark::DoNotOptimize(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kStrategies);
    // Destroying the window takes the scrolled window and view with it. The store needs its own
    // unref, because the reference from gtk_list_store_new still belongs to this function.
    gtk_widget_destroy(window);
    g_object_unref(store);
}
BENCHMARK(BM_ShowFolderItems_GtkDirect)->Name("BM_ShowFolderItems/GtkDirect")->Unit(benchmark::kMillisecond);

}  // namespace
