// The one application object of an in-process test executable: made before the first test and
// destroyed after the last, by a GoogleTest environment. Link chartulo_test_app to get it.
#pragma once

class TApplication;

// The application the tests share; its title is "Chartulo", as the program sets it.
TApplication& TestApplication();
