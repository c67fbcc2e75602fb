#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/windows/window_host.h"
#include "platform/notifier.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace verbastra {

class Dispatcher;
class PageView;

// GTK windows, each holding one web view; all views share one web context and one web process.
class GtkWindowHost : public WindowHost {
public:
    GtkWindowHost(WebKitWebContext* context, GdkPixbuf* icon);
    ~GtkWindowHost() override;

    // The pages answer their invocations through `dispatcher`, which the window commands reach
    // back into this host: it is given after both exist and before the first window is created.
    void answerPagesWith(Dispatcher& dispatcher);

    // Runs when the last window is destroyed.
    void setLastWindowClosedHandler(std::function<void()> handler);

    bool exists(const std::string& label) const override;
    Status create(const WindowSpec& spec) override;
    Status show(const std::string& label) override;
    Status hide(const std::string& label) override;
    Status focus(const std::string& label) override;
    Status unminimize(const std::string& label) override;
    Status moveTo(const std::string& label, int x, int y) override;
    Status setAlwaysOnTop(const std::string& label, bool onTop) override;

    PageView* page(const std::string& label) const;

    // The CORS allow-list of every page, those of windows created later included. Main thread.
    void setCorsAllowlist(std::vector<std::string> patterns);

    // Called when the user closes a window (close button, window manager); the window is
    // destroyed once `close` runs. Without a handler it is destroyed at once.
    using CloseRequest = std::function<void(const std::string& label, std::function<void()> close)>;
    void setCloseRequestHandler(CloseRequest handler);

private:
    struct Window;
    Window* find(const std::string& label) const;
    static void onDestroy(GtkWidget* widget, void* self);
    static int onDeleteEvent(GtkWidget* widget, void* event, void* self);
    void destroyIfAlive(GtkWidget* widget);
    void showNotice();

    WebKitWebContext* context_;
    Dispatcher* dispatcher_ = nullptr;
    GdkPixbuf* icon_;
    std::function<void()> onLastWindowClosed_;
    CloseRequest onCloseRequest_;
    std::map<std::string, std::unique_ptr<Window>> windows_;
    std::vector<std::string> corsAllowlist_;
    // Shows what a window that would take the focus stands for (made on first use).
    std::unique_ptr<Notifier> notices_;
};

}  // namespace verbastra
