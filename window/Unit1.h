// The program's one window: three chart-source switches, the "Start!" button, the picture, the
// author link, the rotation timer and one HTTP client per source.
#pragma once

#include "window/IdHTTP.h"
#include "window/vcl/Controls.h"
#include "window/vcl/Form.h"
#include "window/vcl/Image.h"
#include "window/vcl/Timer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TBitmap;

class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    TImage* Image1;
    TButton* Button1;
    std::unique_ptr<TTimer> Timer1;
    std::unique_ptr<TIdHTTP> IdHTTP2;
    std::unique_ptr<TIdHTTP> IdHTTP3;
    TCheckBox* CheckBox1;
    TCheckBox* CheckBox2;
    TCheckBox* CheckBox3;
    TLabel* Label1;
    std::unique_ptr<TIdHTTP> IdHTTP1;

    // One step of the rotation: the click on "Start!" and every tick of the timer.
    void Timer1Timer();
    void FormCreate();
    void FormClose();
    void Label1Click();
    // The program's --https: the three clients fetch https addresses over verified TLS.
    void EnableHttps();

    // Shows a decoded chart: the window takes its size, "brelom.bmp" gets it, the caption the time,
    // and the picture's accessible name the source's switch caption and the time.
    void ShowPicture(const TBitmap& picture, const std::string& sourceName);

private:
    struct Source;
    Source SourceSlot(int number);
    void FetchSource(const Source& source);
};

// The chart addresses of sources 1 to 3, read from urls.dat at start-up.
extern std::string Url1;
extern std::string Url2;
extern std::string Url3;
// The rotation counter: 1 or 2 after a step that took source 1 or 2, otherwise 0.
extern std::uint8_t Stage;
extern TForm1* Form1;

// The files the rotation writes, in the working directory: the downloads of source 1 and of
// sources 2 and 3, and the picture last shown.
inline constexpr const char* DaxFile = "dax.png";
inline constexpr const char* Wig20File = "wig20.png";
inline constexpr const char* BitmapFile = "brelom.bmp";
inline constexpr std::array WrittenFiles { DaxFile, Wig20File, BitmapFile };

// Shown by the author link, and opened with the http scheme in front. It fits the label's 68
// pixels in Liberation Sans, the face that stands in for "MS Sans Serif", with room to spare.
inline constexpr const char* AuthorAddress = "brelom.test";
// What the link opens: the address with the http scheme in front.
std::string AuthorUrl();
