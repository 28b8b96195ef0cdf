/*
 * Turns a text into a square matrix of dark and light modules and paints it with cairo. setText
 * encodes the text and keeps the matrix, so a redraw in on_draw only paints it. drawQr uses no
 * widget state, which lets it serve other cairo surfaces too. Without a matrix, on_draw paints
 * nothing.
 */
#include "ui/widgets/qr_code.h"

#include "platform/util/log.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>

namespace feldora {

std::optional<QrMatrix> encodeQr(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    QRcode* qr = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!qr) {
        logLine("[QR-Code] Text passt in keinen QR-Code (" + std::to_string(text.size()) + " Zeichen).");
        return std::nullopt;
    }
    QrMatrix code;
    code.width = qr->width;
    code.dark.resize(size_t(qr->width) * size_t(qr->width));
    for (size_t i = 0; i < code.dark.size(); ++i) {
        // The library packs several flags into each module's byte; only the lowest bit tells dark
        // from light.
        code.dark[i] = (qr->data[i] & 1) != 0;
    }
    QRcode_free(qr);
    return code;
}

void drawQr(const Cairo::RefPtr<Cairo::Context>& cr, const QrMatrix& code, double x, double y, double size) {
    const int modules = code.width + 2 * kQrQuietModules;
    cr->save();
    cr->set_source_rgb(1, 1, 1);
    cr->rectangle(x, y, size, size);
    cr->fill();
    // Whole device pixels per module when there are enough of them (a screen); a printed page
    // draws exact fractions, which the printer's resolution makes sharp anyway.
    double dx = 1, dy = 1;
    cr->user_to_device_distance(dx, dy);
    const double devicePerUnit = std::max(std::abs(dx), 1e-6);
    double module = size / modules;
    // Below two device pixels, rounding down would shrink the code too much: 1.9 would become 1,
    // about half the size.
    if (module * devicePerUnit >= 2) {
        module = std::floor(module * devicePerUnit) / devicePerUnit;
    }
    // Centres what rounding left over, then skips the quiet zone: 21 modules at size 180 and scale
    // 1 give 180 / 29 = 6.2, so 6, and an offset of 3 + 24 = 27.
    const double offset = (size - module * modules) / 2 + kQrQuietModules * module;
    cr->set_source_rgb(0, 0, 0);
    for (int row = 0; row < code.width; ++row) {
        for (int column = 0; column < code.width; ++column) {
            if (code.at(column, row)) {
                cr->rectangle(x + offset + column * module, y + offset + row * module, module, module);
            }
        }
    }
    // Takes effect at the fill, so it still covers the path built above.
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    cr->fill();
    cr->restore();
}

QrCodeView::QrCodeView(int size) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
    set_can_focus(true);
    if (auto accessible = get_accessible()) {
        accessible->set_role(Atk::ROLE_IMAGE);
    }
    setText({});
}

void QrCodeView::setText(const std::string& text) {
    // A repeated text that failed to encode is tried again.
    if (text == text_ && (code_ || text.empty())) {
        return;
    }
    text_ = text;
    code_ = encodeQr(text);
    if (auto accessible = get_accessible()) {
        accessible->set_name(code_ ? "QR-Code: " + text : std::string("kein QR-Code"));
        accessible->set_description(text);
    }
    set_tooltip_text(text);
    queue_draw();
}

bool QrCodeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (!code_) {
        return true;
    }
    // The shorter side keeps the code square, at the top left.
    const double side = std::min(get_allocated_width(), get_allocated_height());
    drawQr(cr, *code_, 0, 0, side);
    if (has_focus()) {
        get_style_context()->render_focus(cr, 1, 1, side - 2, side - 2);
    }
    return true;
}

} // namespace feldora
