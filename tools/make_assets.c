/* Draws Feldora's own images (icon, background, logos) with cairo. Run once; the PNGs are kept
 * in the repository. Build: cc tools/make_assets.c $(pkg-config --cflags --libs cairo) -lm */
#include <cairo.h>
#include <math.h>
#include <stdio.h>

/* Draws round badges with a flame inside and a striped background, and writes them as PNGs to
   paths relative to the working directory. flame() only adds a path, which badge() then colours
   and fills. main() makes a new surface for each picture and destroys its context before save(),
   which also gives up the surface. */
static void flame(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx, cy - 0.42 * s);
    cairo_curve_to(cr, cx + 0.30 * s, cy - 0.10 * s, cx + 0.32 * s, cy + 0.20 * s, cx, cy + 0.40 * s);
    cairo_curve_to(cr, cx - 0.32 * s, cy + 0.20 * s, cx - 0.30 * s, cy - 0.05 * s, cx - 0.08 * s, cy - 0.20 * s);
    cairo_curve_to(cr, cx - 0.05 * s, cy - 0.05 * s, cx + 0.02 * s, cy - 0.02 * s, cx, cy - 0.42 * s);
    cairo_close_path(cr);
}

static void badge(cairo_t* cr, double cx, double cy, double r) {
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.80, 0.10, 0.10);
    /* Keeps the circle for the white outline; the stroke then clears it, so the flame starts on an
       empty path. */
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, r * 0.08);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
    flame(cr, cx, cy, r * 1.3);
    cairo_set_source_rgb(cr, 1.0, 0.80, 0.20);
    cairo_fill(cr);
}

static void save(cairo_surface_t* s, const char* path) {
    if (cairo_surface_write_to_png(s, path) != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "cannot write %s\n", path);
    }
    /* Done after a failed write too, so the caller must not use the surface again. */
    cairo_surface_destroy(s);
}

int main(void) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(s);
    badge(cr, 128, 128, 112);
    cairo_destroy(cr);
    save(s, "assets/icons/app_icon.png");

    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 1920, 1080);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.35, 0.05, 0.05);
    cairo_pattern_add_color_stop_rgb(g, 0.6, 0.12, 0.12, 0.16);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.05, 0.08);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.04);
    /* Starts left of the picture so that the slanted stripes cover its upper left corner too: the
       first runs from (-1080, 1080) to (0, 0). */
    for (int i = -1080; i < 1920; i += 60) {
        cairo_move_to(cr, i, 1080);
        cairo_line_to(cr, i + 1080, 0);
        cairo_set_line_width(cr, 18);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    save(s, "assets/images/background.png");

    const char* logos[] = {"assets/images/logo.png", "assets/images/logo_sirondel.png"};
    for (int i = 0; i < 2; ++i) {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
        cr = cairo_create(s);
        badge(cr, 100, 100, 88);
        /* Only the second logo gets an outer ring. It spans radius 93 to 99, just outside the
           badge, whose outline ends at about 91.5. */
        if (i == 1) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_set_line_width(cr, 6);
            cairo_arc(cr, 100, 100, 96, 0, 2 * M_PI);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        save(s, logos[i]);
    }
    return 0;
}
