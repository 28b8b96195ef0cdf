// The launcher's tile: one button that paints its icon and its label (which is also its accessible
// name), so the first frame needs few widgets.
#pragma once

#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <pangomm/layout.h>

#include <string>

namespace feldora {

// A symbolic icon of the icon theme in one colour, drawn `size` pixels wide (sharp at a scale of
// 2 as well); null when the theme does not have it.
Cairo::RefPtr<Cairo::Surface> themeIcon(const char* name, int size, const char* colour);

// One launcher tile: a 220 × 160 button with its white icon (48 pixels) above its label.
class LauncherTile : public Gtk::Button {
public:
    enum class IconSource { rendered, iconTheme, none };

    LauncherTile(const std::string& iconName, std::string label, const std::string& renderedIconPath);

    const std::string& label() const { return label_; }
    // Where the icon came from: rendered at build time, or (without that file) the icon theme.
    IconSource iconSource() const { return iconSource_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_style_updated() override;

private:
    Cairo::RefPtr<Cairo::Surface> icon_; // drawn 48 × 48 (its device scale makes it so)
    IconSource iconSource_ = IconSource::none;
    std::string label_;
    Glib::RefPtr<Pango::Layout> layout_;
};

} // namespace feldora
