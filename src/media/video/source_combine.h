// SourceCombine: the compositor. It keeps the latest camera picture ("cam") and the
// latest main picture (any other name) and, by class mode, produces the stream picture
// (canvas size, bottom-up 32-bit BGRX): the main picture over the whole canvas with the
// camera in a box in one corner, or the camera alone. In desktop mode each picture is
// delivered twice, stamped t and t + 1. No thread of its own: it works on whichever
// producer's thread delivers; SetMode/SetCorner/ClearCamera from any thread.
//
// A main picture is only ever drawn on its own arrival (camera arrivals never draw it),
// so it is not kept after the call: a desktop picture is 8 MB, and the desktop source
// can then write the next one into the same memory. That is also why it can take main
// pictures lent for the call (OnNewPictureRows): the desktop source lends its capture
// memory, read in place by the scaler.
//
// When the desktop source reports its picture unchanged (OnPictureUnchanged), the last
// composite made from a lent main picture is used again: its pixels are copied into a
// new stream picture and the current camera picture drawn into the box. For that the
// compositor keeps a reference to the last stream picture it delivered (the H.264 stage
// holds that one anyway, to tell a repeated picture; delivered pictures are never
// written again) and the layout it was made with.
//
// A camera that has delivered nothing for kCameraStaleMs of media time (unplugged, its
// driver stuck, its capture ended) leaves the composite: its last picture is dropped
// instead of standing frozen in the box for the rest of the class. (In camera mode the
// last picture stays: it is the whole stream.)
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "media/stage/media_rect.h"
#include "media/stage/picture_pool.h"
#include "media/stage/picture_rows.h"
#include "media/stage/source_observer.h"
#include "media/stage/source_producer.h"

class SourceCombine : public ISourceObserver, public IPictureRowsObserver, public SourceProducer {
 public:
  enum Mode : std::int32_t { kPresentation = 0, kCamera = 1, kDesktop = 2, kNone = 3 };
  static constexpr std::uint32_t kCameraStaleMs = 3000;

  void SetLayout(const MediaRect& canvas, const MediaRect& cameraBox);
  void SetMode(std::int32_t mode) { mode_.store(mode); }
  // 1 top-left, 2 top-right, 3 bottom-left, 4 (and anything else) bottom-right.
  void SetCorner(std::int32_t corner) { corner_.store(corner); }
  std::int32_t mode() const { return mode_.load(); }
  // Drops the stored camera picture, so it vanishes from the next composite.
  void ClearCamera();

  void OnNewSource(const std::string& name, DataBufferRef buffer) override;
  // A main picture (any name but "cam") lent for the call; the same as a DataBuffer of
  // those rows given to OnNewSource.
  void OnNewPictureRows(const std::string& name, const PictureRows& picture) override;
  // The lent main picture is the same as the last one, now at `timestamp`: delivers
  // what that picture would make now, from the last composite. False (nothing done but
  // the stale-camera rule) when there is none from a lent picture, or it was made
  // with another mode, canvas, box or corner, or its box held a camera that is gone now.
  bool OnPictureUnchanged(const std::string& name, std::uint32_t timestamp) override;

  // Where a lent picture that has to be scaled whole is gathered first; kept from one
  // picture to the next of the same size (a desktop picture is megabytes, many times a
  // second).
  struct GatherRows {
    std::mutex lock;
    std::vector<std::uint8_t> rows;
  };

 private:
  // What fills the canvas in the modes that show a main picture: the lent or buffered
  // main picture to draw, or else the pixels of an earlier composite, at `timestamp`.
  struct MainPicture {
    const PictureRows* rows = nullptr;
    const DataBuffer* previous = nullptr;
    std::uint32_t timestamp = 0;
  };
  // The last composite of a lent main picture and what it was made with.
  struct Composite {
    DataBufferRef picture;  // the last one delivered of it
    std::int32_t mode = kNone;
    std::int32_t corner = 0;
    MediaRect canvas;
    MediaRect box;
    std::uint32_t mainWidth = 0;
    std::uint32_t mainHeight = 0;
    bool cameraDrawn = false;
  };

  void OnCamera(DataBufferRef buffer);
  // `buffer` holds `main`'s rows, or is null when they are lent.
  void OnMain(const PictureRows* main, const DataBufferRef& buffer);
  // The settings a main picture is composed with now, and the camera picture; drops a
  // camera picture more than kCameraStaleMs older than a main picture at `timestamp`.
  Composite CurrentSettings(std::uint32_t timestamp, DataBufferRef& camera);
  // OnMain's composing and delivery with `settings` (main of mainWidth × mainHeight);
  // the stream picture delivered last, or null when none was.
  DataBufferRef ComposeMain(const MainPicture& main,
                            const DataBufferRef& buffer,
                            const DataBufferRef& camera,
                            const Composite& settings);
  // Both use the settings' mode, corner, canvas and box.
  DataBufferRef ComposeAndDeliver(const MainPicture* main,
                                  const DataBufferRef& camera,
                                  const Composite& settings);
  DataBufferRef Compose(const MainPicture* main,
                        const DataBufferRef& camera,
                        const Composite& settings);

  std::atomic<std::int32_t> mode_{kPresentation};
  std::atomic<std::int32_t> corner_{4};
  std::mutex lock_;  // guards the camera picture and the layout
  DataBufferRef camera_;
  MediaRect canvas_;
  MediaRect box_;
  Composite last_;
  // The stream pictures delivered lately: in desktop mode a picture and its copy, with
  // the pair before them still with the encoder, and the one the encoder keeps to tell
  // a repeated picture (its colours are converted once).
  PicturePool pictures_{5};
  GatherRows gather_;
};
