// native_runner.cpp: the GLFW window with Dear ImGui on OpenGL 3.
//
// Index:
//   GLFW errors     - the last error's text, for the start-up failure
//   Window set-up   - sizes, limits, icon, GL context, ImGui backends
//   Frame loop      - idle waits, one application frame per pass
#include "app/gui/native_runner.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "app/gui/app_frame.h"
#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"

// ---- GLFW errors ---------------------------------------------------------

static std::string g_glfw_error;

static void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : ""; }

static std::string glfw_failure(const char* what) {
    std::string s = what;
    if (!g_glfw_error.empty()) {
        s += ": ";
        s += g_glfw_error;
    }
    return s;
}

// ---- Window set-up -------------------------------------------------------

static GLFWwindow* create_window(const char* app_name, const WindowOptions& o) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name);
    GLFWwindow* w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, nullptr);
    if (!w) return nullptr;
    glfwSetWindowSizeLimits(w, o.min_width, o.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    GLFWimage image;
    image.width = o.icon.width;
    image.height = o.icon.height;
    image.pixels = const_cast<unsigned char*>(o.icon.rgba.data());
    glfwSetWindowIcon(w, 1, &image);
    return w;
}

// ---- Frame loop ------------------------------------------------------------

static void run_frames(GLFWwindow* w, App& app) {
    // A few frames after every event let the GUI settle; otherwise wait for input.
    int settle_frames = 3;
    while (!glfwWindowShouldClose(w)) {
        if (settle_frames > 0) {
            glfwPollEvents();
            settle_frames--;
        } else {
            glfwWaitEvents();
            settle_frames = 2;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        if (!update_app_frame(app)) glfwSetWindowShouldClose(w, GLFW_TRUE);
        ImGui::Render();
        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(w, &fb_w, &fb_h);
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(w);
    }
}

std::optional<std::string> run_native_window(const char* app_name, const WindowOptions& options,
                                             AppCreator create) {
    g_glfw_error.clear();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return glfw_failure("couldn't start the window system");
    GLFWwindow* w = create_window(app_name, options);
    if (!w) {
        std::string failure = glfw_failure("couldn't create the window");
        glfwTerminate();
        return failure;
    }
    glfwMakeContextCurrent(w);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // window geometry is not saved
    ImGui::StyleColorsLight();
    ImGui_ImplGlfw_InitForOpenGL(w, true);
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(w);
        glfwTerminate();
        return std::string("couldn't set up OpenGL 3 drawing");
    }

    {
        std::unique_ptr<App> app = create();
        if (app) run_frames(w, *app);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(w);
    glfwTerminate();
    return std::nullopt;
}
