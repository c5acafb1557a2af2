#pragma once

// The editor as the automation host sees it, on Qt's offscreen platform: the
// application with its main window, drawing document and view, and an agent
// core over the host that takes request lines.

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/agent_core.h"
#include "automation/json_value.h"
#include "automation_host/agent_host.h"
#include "tests/app/shell/shell_test_support.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace host_testing {

inline ApplicationParts drawing_parts() {
    ApplicationParts parts;
    parts.make_document = [] { return std::make_unique<CDrawmereDoc>(); };
    parts.make_view = [](CDocumentBase&) -> CViewBase* { return new CDrawmereView(); };
    return parts;
}

inline agentdrive::JsonValue parse(const std::string& text) {
    agentdrive::JsonValue value;
    std::string error;
    EXPECT_TRUE(agentdrive::parse_json(text, &value, &error)) << error << ": " << text;
    return value;
}

inline std::vector<std::string> keys_of(const agentdrive::JsonValue& object) {
    return object.keys;
}

class HostFixture : public testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("DrawmereTemplate")).clear();
        testing::internal::CaptureStdout();
        const bool started = app.InitInstance({});
        // The window on the screen, framed and fitted to it, as it is while
        // the welcome box is up (this fixture's boxes take no time).
        QCoreApplication::processEvents();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        core = std::make_unique<agentdrive::AgentCore>(host);
        core->out_dir = folder.path().toStdString();
        doc = dynamic_cast<CDrawmereDoc*>(app.document());
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(host.active_document(), doc);
        ASSERT_NE(host.active_view(), nullptr);
    }
    void TearDown() override {
        core.reset();
        app.destroy_main_frame();
        testing::internal::CaptureStdout();
        app.ExitInstance();
        testing::internal::GetCapturedStdout();
    }

    // The parsed reply to one request line.
    agentdrive::JsonValue reply(const std::string& line) { return parse(core->handle_line(line)); }
    // The result of a request that must succeed.
    agentdrive::JsonValue result(const std::string& line) {
        const agentdrive::JsonValue answer = reply(line);
        const agentdrive::JsonValue* ok = answer.find("ok");
        EXPECT_TRUE(ok && ok->boolean) << line << " -> " << answer.dump();
        const agentdrive::JsonValue* value = answer.find("result");
        return value ? *value : agentdrive::JsonValue();
    }
    // "code message" of a reply; "? ?" for a success.
    std::string error_of(const std::string& line) {
        const agentdrive::JsonValue answer = reply(line);
        const agentdrive::JsonValue* code = answer.find("code");
        const agentdrive::JsonValue* message = answer.find("error");
        return (code ? code->text : "?") + " " + (message ? message->text : "?");
    }

    QTemporaryDir folder;
    ScriptedPresenter presenter;
    CDrawmereApp app{drawing_parts()};
    AgentHost host{app};
    std::unique_ptr<agentdrive::AgentCore> core;
    CDrawmereDoc* doc = nullptr;
};

}  // namespace host_testing
