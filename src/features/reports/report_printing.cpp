/*
 * Runs GTK print operations as coroutines and asks for the day a report should cover. A report is
 * turned into callbacks that share ownership of it, and the general printing routine wires such
 * callbacks to the operation's signals: pagination calls the layout step until it says it is done,
 * then pages are drawn by number. The print run and the day dialog both end in a signal handler
 * that completes a Completer, whose value the waiting coroutine passes on as its result.
 */
#include "features/reports/report_printing.h"

#include "platform/util/log.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>

#include <glibmm/main.h>
#include <gtkmm/printoperation.h>

#include <algorithm>

namespace feldora {

namespace {
// Items measured per step of the layout: a training day's report takes a handful of steps.
constexpr size_t kItemsPerStep = 200;
} // namespace

Task<bool> printReport(Gtk::Window& parent, std::shared_ptr<ReportDocument> report,
                       std::optional<std::string> exportPath) {
    // The callbacks hold shared pointers to the report, so it stays alive as long as the print
    // operation's handlers do, whatever the caller does with its own pointer.
    PrintedPages pages;
    pages.title = report->title();
    pages.layoutStep = [report](const Cairo::RefPtr<Cairo::Context>& cr) {
        return report->layoutStep(cr, kItemsPerStep);
    };
    pages.pageCount = [report] {
        return report->pageCount();
    };
    pages.drawPage = [report](const Cairo::RefPtr<Cairo::Context>& cr, int page) {
        report->drawPage(cr, page);
    };
    return printPages(parent, std::move(pages), std::move(exportPath));
}

Task<bool> printPages(Gtk::Window& parent, PrintedPages pages, std::optional<std::string> exportPath) {
    auto operation = Gtk::PrintOperation::create();
    operation->set_job_name(pages.title);
    operation->set_unit(Gtk::UNIT_POINTS);
    operation->set_use_full_page(true);
    // run() may then return before the job is finished, which is why the result is taken from the
    // done signal below and not from run().
    operation->set_allow_async(true);
    operation->set_show_progress(false);
    auto setup = Gtk::PageSetup::create();
    setup->set_paper_size(Gtk::PaperSize(Gtk::PAPER_NAME_A4));
    setup->set_orientation(Gtk::PAGE_ORIENTATION_PORTRAIT);
    operation->set_default_page_setup(setup);
    // Runs before GTK's own handler, which would end the pagination at once.
    auto shared = std::make_shared<PrintedPages>(std::move(pages));
    // GTK emits this signal again and again until a handler returns true, and one emission does
    // one layout step. The lambda keeps a raw pointer to the operation, since a counted one would
    // tie the operation to its own signal for good.
    operation->signal_paginate().connect(
        [operation = operation.get(), shared](const Glib::RefPtr<Gtk::PrintContext>& context) {
            if (!shared->layoutStep(context->get_cairo_context())) {
                return false;
            }
            // GTK needs at least one page: a count of 0 becomes 1, so drawPage is then called for
            // page 0 of an empty document.
            operation->set_n_pages(std::max(1, shared->pageCount()));
            return true;
        },
        false);
    operation->signal_draw_page().connect([shared](const Glib::RefPtr<Gtk::PrintContext>& context, int page) {
        shared->drawPage(context->get_cairo_context(), page);
    });
    // The operation holds itself until it has finished (or was cancelled).
    auto self = std::make_shared<Glib::RefPtr<Gtk::PrintOperation>>(operation);
    Completer<bool> finished;
    operation->signal_done().connect([self, finished](Gtk::PrintOperationResult result) mutable {
        if (result == Gtk::PRINT_OPERATION_RESULT_ERROR) {
            logLine("[Bericht] Drucken fehlgeschlagen.");
        }
        finished.complete(result == Gtk::PRINT_OPERATION_RESULT_APPLY);
        // Dropping the last reference here would destroy the operation inside its own signal, so
        // that waits for the next idle turn. The reset also breaks the cycle of operation, handler
        // and self.
        Glib::signal_idle().connect_once([self] { self->reset(); });
    });
    try {
        if (exportPath) {
            operation->set_export_filename(*exportPath);
            operation->run(Gtk::PRINT_OPERATION_ACTION_EXPORT, parent);
        } else {
            operation->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, parent);
        }
    } catch (const Glib::Error& e) {
        logLine("[Bericht] Drucken fehlgeschlagen: " + std::string(e.what()));
        co_return false;
    }
    co_return co_await finished.task();
}

Task<std::optional<std::string>>
chooseReportDay(Gtk::Window& parent, std::vector<std::string> daysWithIncidents, std::string today) {
    auto* dialog = new Gtk::Dialog("Tagesbericht drucken", parent, true);
    dialog->set_name("report-day-dialog");
    AppThemes::follow(*dialog, parent);
    auto* area = dialog->get_content_area();
    addDialogHeading(*dialog);
    area->set_spacing(12);
    area->set_border_width(18);
    auto* text = Gtk::manage(new Gtk::Label("Für welchen Tag soll der Bericht gedruckt werden?"));
    text->set_xalign(0);
    area->pack_start(*text, Gtk::PACK_SHRINK);
    auto* days = Gtk::manage(new Gtk::ComboBoxText());
    days->set_name("report-day");
    // Today leads the list even without incidents and is skipped in the loop so that it isn't
    // offered twice: with today C, the days C, B, A and the days B, A both give C, B, A.
    std::vector<std::string> offered{today};
    for (const std::string& day : daysWithIncidents) {
        if (day != today) {
            offered.push_back(day);
        }
    }
    for (const std::string& day : offered) {
        const bool hasIncidents =
            std::find(daysWithIncidents.begin(), daysWithIncidents.end(), day) != daysWithIncidents.end();
        days->append(day, report::germanDay(day) + (day == today ? " (heute)" : "") +
                              (hasIncidents ? "" : " – keine Einsätze"));
    }
    days->set_active(0);
    area->pack_start(*days, Gtk::PACK_SHRINK);
    dialog->add_button("Abbrechen", Gtk::RESPONSE_CANCEL);
    dialog->add_button("Drucken", Gtk::RESPONSE_OK);
    dialog->set_default_response(Gtk::RESPONSE_OK);
    dialog->show_all();

    Completer<std::optional<std::string>> answer;
    dialog->signal_response().connect([dialog, days, answer](int response) mutable {
        // Any response but OK, closing the window included, leaves this empty and counts as a
        // cancel.
        std::optional<std::string> chosen;
        if (response == Gtk::RESPONSE_OK) {
            chosen = std::string(days->get_active_id());
        }
        answer.complete(chosen);
        dialog->hide();
        // The dialog goes after the current task (it is still emitting this signal).
        postToLoop([dialog] { delete dialog; });
    });
    co_return co_await answer.task();
}

} // namespace feldora
