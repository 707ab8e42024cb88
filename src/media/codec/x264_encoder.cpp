#include "media/codec/x264_encoder.h"

#include <cstring>

extern "C" {
#include <x264.h>
}

struct X264Encoder::Picture {
  x264_picture_t picture;
  ~Picture() { x264_picture_clean(&picture); }
};

void X264Encoder::EncoderCloser::operator()(x264_t* encoder) const {
  x264_encoder_close(encoder);
}

X264Encoder::X264Encoder() = default;
X264Encoder::~X264Encoder() = default;

int X264Encoder::Open(int width, int height, int bitRate, int frameRate) {
  // A picture without pixels is refused here: libx264 would refuse it too, but keeps a
  // few of its own allocations each time it does.
  if (width <= 0 || height <= 0) {
    encoder_.reset();
    return -1;
  }
  x264_param_t param;
  x264_param_default(&param);
  param.i_threads = 1;
  param.i_width = width;
  param.i_height = height;
  param.i_fps_num = static_cast<std::uint32_t>(frameRate);
  param.i_fps_den = 1;
  param.i_frame_total = 0;
  param.i_keyint_max = 7 * frameRate;
  param.i_keyint_min = 4 * frameRate;
  param.i_scenecut_threshold = 0;
  param.i_bframe = 0;
  param.b_cabac = 0;
  param.analyse.inter = 0;
  param.analyse.b_transform_8x8 = 0;
  param.analyse.i_me_method = X264_ME_DIA;
  param.analyse.i_subpel_refine = 0;
  param.i_log_level = X264_LOG_ERROR;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = bitRate;
  param.rc.f_rf_constant = 23.0f;
  param.rc.i_vbv_max_bitrate = bitRate;

  // The stream is meant to be one frame out per picture in, like the encoder builds
  // it was designed on. Current libx264 buffers pictures for its lookahead, its
  // macroblock tree and its frame threads: turn all of that off (the zero-latency
  // settings), or video would trail the audio by about two seconds.
  param.rc.i_lookahead = 0;
  param.i_sync_lookahead = 0;
  param.b_sliced_threads = 0;
  param.rc.b_mb_tree = 0;
  param.b_vfr_input = 0;
  // Older libraries defaulted to one reference frame and no weighted prediction, which
  // keeps the stream within Baseline, and had no trellis quantisation with CAVLC (it
  // needed CABAC); today's defaults would spend a tenth of the chain's time on it.
  param.i_frame_reference = 1;
  param.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  param.analyse.i_trellis = 0;
  // Units come out with a 4-byte length instead of a start code: the form RTMP wants.
  param.b_annexb = 0;
  param.b_repeat_headers = 1;
  param.i_csp = X264_CSP_I420;

  encoder_.reset(x264_encoder_open(&param));
  if (!encoder_)
    return -1;

  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(encoder_.get(), &nals, &count) < 0) {
    encoder_.reset();
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Each payload starts with its 4-byte length; keep the unit itself.
    const std::uint8_t* unit = nals[i].p_payload + 4;
    std::size_t size = static_cast<std::size_t>(nals[i].i_payload) - 4;
    if (nals[i].i_type == NAL_SPS && !sps_)
      sps_ = MakeRef<DataBuffer>(unit, size);
    else if (nals[i].i_type == NAL_PPS && !pps_)
      pps_ = MakeRef<DataBuffer>(unit, size);
  }

  input_ = std::make_unique<Picture>();
  if (x264_picture_alloc(&input_->picture, X264_CSP_I420, width, height) < 0) {
    input_.reset();
    encoder_.reset();
    return -1;
  }
  input_->picture.i_type = X264_TYPE_AUTO;
  input_->picture.i_qpplus1 = X264_QP_AUTO;
  width_ = width;
  height_ = height;
  frameCounter_ = 0;
  return 0;
}

int X264Encoder::Encode(const std::uint8_t* i420,
                        std::uint8_t* output,
                        std::size_t capacity,
                        std::size_t* written,
                        bool* idr,
                        bool forceIdr) {
  *written = 0;
  *idr = false;
  if (!encoder_ || !input_ || !i420)
    return -1;
  x264_picture_t& picture = input_->picture;
  const std::size_t lumaSize = static_cast<std::size_t>(width_) * height_;
  const std::uint8_t* planes[3] = {i420, i420 + lumaSize, i420 + lumaSize + lumaSize / 4};
  const int widths[3] = {width_, width_ / 2, width_ / 2};
  const int heights[3] = {height_, height_ / 2, height_ / 2};
  for (int plane = 0; plane < 3; ++plane) {
    for (int row = 0; row < heights[plane]; ++row)
      std::memcpy(
          picture.img.plane[plane] + static_cast<std::size_t>(row) * picture.img.i_stride[plane],
          planes[plane] + static_cast<std::size_t>(row) * widths[plane],
          static_cast<std::size_t>(widths[plane]));
  }
  ++frameCounter_;
  picture.i_pts = frameCounter_;
  picture.i_type = forceIdr ? X264_TYPE_IDR : X264_TYPE_AUTO;

  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  int size = x264_encoder_encode(encoder_.get(), &nals, &count, &picture, &out);
  if (size < 0)
    return -1;
  if (size == 0 || count == 0)
    return 0;
  if (static_cast<std::size_t>(size) > capacity)
    return -1;
  // With b_annexb off the units are already length-prefixed and lie back to back.
  std::memcpy(output, nals[0].p_payload, static_cast<std::size_t>(size));
  *written = static_cast<std::size_t>(size);
  *idr = out.i_type == X264_TYPE_IDR || out.b_keyframe;
  return 0;
}
