// QR codes (libqrencode) drawn with cairo: on a screen as a widget whose accessible object names
// what it carries, and on any cairo surface (a printed page).
#pragma once

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The modules of one QR code, row by row; true is dark.
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

// The code of `text` (error correction level M, the smallest version it fits); none for an empty
// text or one too long for any version.
std::optional<QrMatrix> encodeQr(const std::string& text);

// The quiet zone around the modules that readers need, in modules.
inline constexpr int kQrQuietModules = 4;

// Draws `code` with its quiet zone on white into the square at (x, y) of side `size`; the modules
// are whole device pixels where the scale allows, so a camera reads sharp edges.
void drawQr(const Cairo::RefPtr<Cairo::Context>& cr, const QrMatrix& code, double x, double y, double size);

// A QR code on the screen. Its accessible object is an image named "QR-Code: <text>" (the
// description is the text itself), with the extents where it is drawn. It takes the keyboard's
// focus (with a ring), so that a keyboard or screen reader user reaches it and its text.
class QrCodeView : public Gtk::DrawingArea {
public:
    explicit QrCodeView(int size = 180);
    // The text carried; empty draws nothing (and the widget says "kein QR-Code").
    void setText(const std::string& text);
    const std::string& text() const { return text_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    std::string text_;
    std::optional<QrMatrix> code_;
};

} // namespace feldora
