// assistant_step.cpp: frame step 24, the AI chat: the reply, auto-run, the
// right side panel while it is open, Send, Run and Skip (assistant/ai_chat.h).
#include "app/gui/frame_steps.h"
#include "assistant/ai_chat.h"
#include "assistant/gui/ai_panel.h"

// The worker's repaint handle for this window, made once: making one allocates.
static const RepaintHandle& window_repaint_handle(GuiHost& host) {
    static thread_local const GuiRepaint* made_for = nullptr;
    static thread_local RepaintHandle handle;
    if (made_for != host.repaint.get()) {
        handle = gui_repaint_handle(host);
        made_for = host.repaint.get();
    }
    return handle;
}

void assistant_step(Workbook& wb, GuiHost& host) {
    AiChatHooks hooks;
    hooks.panel = [&host](Workbook& w) {
        GuiPanelFrame frame;
        frame.margin = AI_PANEL_MARGIN;
        gui_begin_side_panel(host, "##ai_panel", frame, AI_PANEL_START_WIDTH, AI_PANEL_MIN_WIDTH);
        AiPanelInputs in;
        in.assistant_label = ai_provider_name(w.chat.provider);
        in.awaiting_confirmation = !w.chat.auto_run;
        in.in_flight = w.chat.reply_rx != nullptr;
        AiPanelReport report = ai_panel(host, w.chat, in);
        gui_end_panel(host);
        return report;
    };
    ai_chat_frame(wb, window_repaint_handle(host), hooks);
}
