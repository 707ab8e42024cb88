/*
 * Builds the picture and the two texts on first use and keeps them; asking for a text also creates
 * the picture, because the texts are its children.
 */
#include "uitoolkit/text_tip_control.h"

#include "uitoolkit/control_factory.h"

namespace UIControl {

ImageControl* TextTipControl::ImagePart() {
  if (!image_) {
    image_ = MakeRef<ImageControl>();
    image_->SetIdentity(AllocateControlId(), kImageControl);
    image_->SetName("TextTipControl_Image");
    image_->SetLayout("inherite", nullptr);
    AddChild(image_.get());
    // AddChild passes on neither host nor window, so a part created after the control was attached
    // has to get both here.
    image_->SetHost(GetHost());
    if (GetHwnd())
      image_->AttachWindow(GetHwnd());
  }
  return image_.get();
}

TextlinkControl* TextTipControl::MakeText(RefPtr<TextlinkControl>* slot, const char* name) {
  if (!*slot) {
    auto link = MakeRef<TextlinkControl>();
    link->SetIdentity(AllocateControlId(), kTextlinkControl);
    // OnCreate adds the handler that gives the link its underline and hand cursor.
    link->OnCreate();
    link->SetName(name);
    link->SetKeepUnderline(true);
    link->SetLayout("relative:ltlt", 0, 0, 0, 0);
    ImagePart()->AddChild(link.get());
    link->SetHost(GetHost());
    if (GetHwnd())
      link->AttachWindow(GetHwnd());
    *slot = link;
  }
  return slot->get();
}

TextlinkControl* TextTipControl::TextPart() {
  return MakeText(&text_, "TextTipControl_Text");
}

TextlinkControl* TextTipControl::TextPart2() {
  return MakeText(&text2_, "TextTipControl_Text2");
}

}  // namespace UIControl
