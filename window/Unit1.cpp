#include "window/Unit1.h"

#include "opener/ShellOpener.h"
#include "window/PngUnit.h"
#include "window/vcl/Application.h"
#include "window/vcl/Bitmap.h"
#include "window/vcl/MemoryStream.h"
#include "window/vcl/TextFile.h"
#include "window/vcl/TimeText.h"

#include <ctime>

std::string Url1;
std::string Url2;
std::string Url3;
std::uint8_t Stage = 0;
TForm1* Form1 = nullptr;

namespace {

constexpr const char* FormFace = "MS Sans Serif";
constexpr int RotationInterval = 5000;
// The window's outer size around a picture, whatever the frame of the running system.
constexpr int PictureExtraWidth = 23;
constexpr int PictureExtraHeight = 43;

}

// The fixed set of switch, address, client and download file that stands for one chart source.
struct TForm1::Source {
    TCheckBox* switchBox;
    const std::string& url;
    TIdHTTP& client;
    const char* downloadFile;
    bool showsEmptyPicture;
};

TForm1::TForm1()
    : Image1(new TImage(this))
    , Button1(new TButton(this))
    , Timer1(std::make_unique<TTimer>(this))
    , IdHTTP2(std::make_unique<TIdHTTP>())
    , IdHTTP3(std::make_unique<TIdHTTP>())
    , CheckBox1(new TCheckBox(this))
    , CheckBox2(new TCheckBox(this))
    , CheckBox3(new TCheckBox(this))
    , Label1(new TLabel(this))
    , IdHTTP1(std::make_unique<TIdHTTP>())
{
    move(192, 106);
    SetFixedClientSize(411, 211);
    SetCaption("Chartulo by Brelom");
    setFont(MakeFont(FormFace, 11));

    Image1->SetBounds(8, 8, 315, 190);
    Image1->SetVisible(false);

    Label1->SetBounds(336, 184, 68, 13);
    Label1->SetCaption(AuthorAddress);
    Label1->setFont(MakeFont(FormFace, 11, TFontStyle::fsUnderline));
    Label1->SetFontColor(Qt::blue);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->OnClick = [this] { Label1Click(); };
    Label1->SetLinkAddress(AuthorUrl());

    CheckBox3->SetBounds(336, 64, 97, 17);
    CheckBox3->SetCaption("W20 5days");
    CheckBox3->SetChecked(true);
    CheckBox2->SetBounds(336, 40, 97, 17);
    CheckBox2->SetCaption("W20 intra");
    CheckBox2->SetChecked(true);
    CheckBox1->SetBounds(336, 16, 97, 17);
    CheckBox1->SetCaption("DAX");
    CheckBox1->SetChecked(true);

    Button1->SetBounds(8, 8, 315, 190);
    Button1->SetCaption("Start!");
    Button1->setFont(MakeFont(FormFace, 32));
    Button1->OnClick = [this] { Timer1Timer(); };

    SetTabOrder({ Button1, CheckBox1, CheckBox2, CheckBox3 });

    Timer1->SetEnabled(false);
    Timer1->SetInterval(RotationInterval);
    Timer1->OnTimer = [this] { Timer1Timer(); };

    OnCreate = [this] { FormCreate(); };
    OnClose = [this] { FormClose(); };
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    Stage = 0;
    TTextFile urls("urls.dat");
    Url1 = urls.ReadLine();
    Url2 = urls.ReadLine();
    Url3 = urls.ReadLine();
    urls.Close();
}

void TForm1::FormClose()
{
    Application->Terminate(1);
}

std::string AuthorUrl()
{
    return std::string("http://") + AuthorAddress;
}

void TForm1::Label1Click()
{
    // The opener was made for the author's address at start-up.
    ShellOpen();
}

void TForm1::EnableHttps()
{
    IdHTTP1->EnableHttps();
    IdHTTP2->EnableHttps();
    IdHTTP3->EnableHttps();
}

TForm1::Source TForm1::SourceSlot(int number)
{
    switch (number) {
    case 1:
        return { CheckBox1, Url1, *IdHTTP1, DaxFile, true };
    case 2:
        return { CheckBox2, Url2, *IdHTTP2, Wig20File, false };
    default:
        return { CheckBox3, Url3, *IdHTTP3, Wig20File, false };
    }
}

void TForm1::Timer1Timer()
{
    CheckBox1->SetEnabled(false);
    CheckBox2->SetEnabled(false);
    CheckBox3->SetEnabled(false);
    Timer1->SetEnabled(true);
    Button1->SetEnabled(false);
    Button1->SetCaption("Loading ...");

    // After the third source the rotation starts over, on every way out of the step.
    struct RestartAfterThirdSource {
        ~RestartAfterThirdSource()
        {
            if (Stage == 3)
                Stage = 0;
        }
    } restart;

    // Each test sees the value Stage has by then: switched-off sources are passed over, but once
    // a source is fetched Stage no longer matches the next test, so a step fetches at most one.
    ++Stage;
    if (Stage == 1) {
        if (!CheckBox1->Checked())
            ++Stage;
        else
            FetchSource(SourceSlot(1));
    }
    if (Stage == 2) {
        if (!CheckBox2->Checked())
            ++Stage;
        else
            FetchSource(SourceSlot(2));
    }
    if (Stage == 3) {
        if (!CheckBox3->Checked())
            Stage = 0;
        else
            FetchSource(SourceSlot(3));
    }
}

void TForm1::FetchSource(const Source& source)
{
    // Destroyed in reverse order on every way out: the picture, the buffer, then the connection.
    const DisconnectAtEnd closeConnection(source.client);
    TMemoryStream download;

    source.client.Get(source.url, download);
    if (download.Size() == 0)
        return;
    download.SaveToFile(source.downloadFile);

    TBitmap picture;
    LoadPngBitmap(source.downloadFile, picture, source.client.Reader());
    if (source.showsEmptyPicture || !picture.Empty())
        ShowPicture(picture, source.switchBox->Caption());
}

void TForm1::ShowPicture(const TBitmap& picture, const std::string& sourceName)
{
    Button1->SetVisible(false);
    Image1->SetVisible(true);
    Image1->AssignPicture(picture);
    CheckBox1->SetVisible(false);
    CheckBox2->SetVisible(false);
    CheckBox3->SetVisible(false);
    Label1->SetVisible(false);
    SetHeight(picture.Height() + PictureExtraHeight);
    SetWidth(picture.Width() + PictureExtraWidth);
    Image1->SetHeight(picture.Height());
    Image1->SetWidth(picture.Width());
    picture.SaveToFile(BitmapFile);
    const std::string time = TimeToStr(std::time(nullptr));
    SetCaption("Chartulo by Brelom - " + time);
    // What the picture shows, for those who hear it: which chart, and since when.
    Image1->SetAccessibleName(sourceName + " chart, " + time);
}
