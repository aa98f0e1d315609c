/*
 * Registers a GoogleTest environment during static initialisation; its SetUp makes the application
 * and its TearDown destroys it, so TestApplication works only between the two.
 */
#include "testing/QtTestApp.h"

#include "window/vcl/Application.h"

#include <gtest/gtest.h>

#include <cassert>
#include <memory>

namespace {

// QApplication keeps references to these for its whole life.
int argumentCount = 1;
// An array, because argv's strings must be writable.
char programName[] = "chartulo-test";
char* arguments[] = { programName, nullptr };

std::unique_ptr<TApplication> application;

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        application = std::make_unique<TApplication>(argumentCount, arguments);
        application->SetTitle("Chartulo");
    }
    void TearDown() override { application.reset(); }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const Registered = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}

TApplication& TestApplication()
{
    assert(application && "the test environment makes the application before the first test");
    return *application;
}
