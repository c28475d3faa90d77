// One QApplication for a GoogleTest program of window tests, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise, with a configuration folder of the program's own. Include it in
// exactly one source file of the program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <filesystem>
#include <memory>
#include <ostream>

// Shows QStrings as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace orvane_test {

// Also gives the program (and the programs it starts) a configuration folder of its own, so that
// the settings the player keeps (its volume) are never the user's.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        config_ = std::filesystem::temp_directory_path() /
                  ("orvane-test-" + std::to_string(::getpid()) + "-config");
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.string()));
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        std::filesystem::remove_all(config_);
    }

  private:
    std::filesystem::path config_;
    int argc_ = 1;
    char name_[8] = "orvane";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace orvane_test
