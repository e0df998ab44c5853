// The page around the show: reads the address, runs the player (paced by
// the browser's frame clock, or unpaced to a frame), draws the picture,
// plays the sound through an AudioWorklet, and turns keys, buttons and taps
// into the show's key codes and the player's commands. Appended to the
// module's script, so the module's functions and memory views are in scope.

// The sound processor, run in the audio thread from its own source text.
// It plays the 16-bit samples it is sent exactly as they come, each as the
// float v / 32768; it gathers `start` samples before it starts (so that the
// frame clock's jitter is not heard), and drops the oldest when more than
// `max` wait (so that the delay stays small when the two clocks drift
// apart). A batch marked `last` plays even when it is short.
function korvaSoundProcessor() {
  class KorvaSound extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      this.start = o.start;
      this.max = o.max;
      this.chunks = [];
      this.offset = 0;
      this.queued = 0;
      this.playing = false;
      this.port.onmessage = (e) => this.receive(e.data);
    }
    receive(m) {
      if (m.clear) {
        this.chunks = [];
        this.offset = 0;
        this.queued = 0;
        this.playing = false;
      }
      if (m.samples && m.samples.length) {
        this.chunks.push(m.samples);
        this.queued += m.samples.length;
        if (this.queued > this.max) this.drop(this.queued - this.start);
      }
      if (m.last && this.queued) this.playing = true;
      this.port.postMessage(this.queued);
    }
    drop(n) {
      while (n > 0) {
        const left = this.chunks[0].length - this.offset;
        if (left <= n) {
          this.chunks.shift();
          this.offset = 0;
          this.queued -= left;
          n -= left;
        } else {
          this.offset += n;
          this.queued -= n;
          n = 0;
        }
      }
    }
    process(inputs, outputs) {
      const out = outputs[0][0];
      let i = 0;
      if (!this.playing && this.queued >= this.start) this.playing = true;
      if (this.playing) {
        while (i < out.length && this.chunks.length) {
          const c = this.chunks[0];
          const n = Math.min(out.length - i, c.length - this.offset);
          for (let k = 0; k < n; k++) out[i + k] = c[this.offset + k] / 32768;
          i += n;
          this.offset += n;
          this.queued -= n;
          if (this.offset === c.length) {
            this.chunks.shift();
            this.offset = 0;
          }
        }
        if (i < out.length) this.playing = false;  // ran dry: gather again
      }
      out.fill(0, i);
      return true;
    }
  }
  registerProcessor("korva-sound", KorvaSound);
}

// The picture's painter, run in a worker from its own source text: it
// draws the picture into the page's canvas, which the page hands over as
// an OffscreenCanvas, so that the main thread only passes bytes on. It is
// sent the rows of palette indices that changed (and the palette, 256
// RGBA colours, when that changed), and draws them in one of two ways:
//  - with WebGL (`gl` with the canvas): the rows and the palette go into
//    textures, and a shader does the palette look-up and the scaling to
//    the canvas, which is the picture's place;
//  - in 2D: the rows are made RGBA in a 320 x 200 canvas and drawn
//    enlarged by whole factors without smoothing into the page's canvas,
//    which the browser scales smoothly to its place.
// It answers `failed` when it cannot draw (WebGL that cannot start, a
// context the browser took back), and `read` with the canvas's pixels.
function korvaPictureWorker() {
  const WIDTH = 320, HEIGHT = 200;
  let painter = null;

  function make2d(canvas) {
    const ctx = canvas.getContext("2d", { alpha: false });
    const source = new OffscreenCanvas(WIDTH, HEIGHT);
    const sourceCtx = source.getContext("2d");
    if (!ctx || !sourceCtx) throw new Error("no 2D context for an OffscreenCanvas");
    const image = new ImageData(WIDTH, HEIGHT);
    const pixels = new Uint32Array(image.data.buffer);
    const palette = new Uint32Array(256);
    let scale = [1, 1];
    const draw = (first, count) => {
      ctx.drawImage(source, 0, first, WIDTH, count, 0, first * scale[1], WIDTH * scale[0], count * scale[1]);
    };
    // A context the browser took back (a GPU reset) comes back blank.
    canvas.addEventListener("contextrestored", () => {
      sourceCtx.putImageData(image, 0, 0);
      ctx.imageSmoothingEnabled = false;
      draw(0, HEIGHT);
    });
    return {
      palette(colours) {
        palette.set(new Uint32Array(colours.buffer));
      },
      update(first, count, indices) {
        const base = first * WIDTH, n = count * WIDTH;
        for (let i = 0; i < n; i++) pixels[base + i] = palette[indices[i]];
        sourceCtx.putImageData(image, 0, 0, 0, first, WIDTH, count);
        draw(first, count);
      },
      resize(width, height) {
        scale = [Math.max(1, Math.floor(width / WIDTH)), Math.max(1, Math.floor(height / HEIGHT))];
        canvas.width = WIDTH * scale[0];
        canvas.height = HEIGHT * scale[1];
        ctx.imageSmoothingEnabled = false;
        draw(0, HEIGHT);
      },
      read() {
        return ctx.getImageData(0, 0, canvas.width, canvas.height);
      },
    };
  }

  // One triangle that covers the canvas.
  const VERTEX = `#version 300 es
void main() {
    gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, 0.0, 1.0);
}`;

  // The window's scaler (player/picture.cpp's make_axis and blend_pixels),
  // pixel for pixel: each axis enlarged by its whole factor, the centre of
  // each output pixel placed on it in 1/256 pixel, and the two neighbours
  // there blended with 8-bit weights, across first and then down. What the
  // 2D painter's canvas becomes once the browser has scaled it is the same
  // within rounding. The canvas is the picture's place, so a fragment's
  // position is its output pixel.
  const FRAGMENT = `#version 300 es
precision highp float;
precision highp int;
precision highp usampler2D;
uniform usampler2D u_index;    // 320 x 200 palette indices, row 0 the top
uniform usampler2D u_palette;  // 256 x 1 colours, R G B A
uniform uvec2 u_size;          // the canvas's size
out vec4 o_colour;

// Of output pixel x of target: source pixels a and b, and b's weight.
uvec3 tap(uint x, uint target, uint source) {
    uint factor = max(1u, target / source);
    uint enlarged = source * factor;
    uint n = (2u * x + 1u) * enlarged;
    int position = int((n / target) * 128u + ((n % target) * 128u) / target) - 128;
    uint p = uint(max(position, 0));
    uint index = p >> 8;
    uint fraction = p & 255u;
    if (index >= enlarged - 1u) {
        index = enlarged - 1u;
        fraction = 0u;
    }
    uint a = index / factor;
    uint b = min(index + 1u, enlarged - 1u) / factor;
    uint w = a == b ? 0u : fraction;
    return uvec3(a, w == 0u ? a : b, w);
}

uvec3 colour_at(uint col, uint row) {
    uint i = texelFetch(u_index, ivec2(int(col), int(row)), 0).r;
    return texelFetch(u_palette, ivec2(int(i), 0), 0).rgb;
}

uvec3 blend(uvec3 a, uvec3 b, uint w) {
    return (a * (256u - w) + b * w) >> 8;
}

void main() {
    uint x = uint(gl_FragCoord.x);
    uint y = u_size.y - 1u - uint(gl_FragCoord.y);
    uvec3 cx = tap(x, u_size.x, 320u);
    uvec3 cy = tap(y, u_size.y, 200u);
    uvec3 top = blend(colour_at(cx.x, cy.x), colour_at(cx.y, cy.x), cx.z);
    uvec3 bottom = blend(colour_at(cx.x, cy.y), colour_at(cx.y, cy.y), cx.z);
    o_colour = vec4(vec3(blend(top, bottom, cy.z)) / 255.0, 1.0);
}`;

  function makeGl(canvas, attributes) {
    const gl = canvas.getContext("webgl2", attributes);
    if (!gl) throw new Error("no WebGL 2 context for an OffscreenCanvas");
    canvas.addEventListener("webglcontextlost", () => {
      postMessage({ failed: "the WebGL context was lost" });
      close();
    });
    const shader = (type, text) => {
      const sh = gl.createShader(type);
      gl.shaderSource(sh, text);
      gl.compileShader(sh);
      if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) {
        throw new Error("the shader does not compile: " + (gl.getShaderInfoLog(sh) || "").trim());
      }
      return sh;
    };
    const program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      throw new Error("the shaders do not link: " + (gl.getProgramInfoLog(program) || "").trim());
    }
    gl.useProgram(program);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    // Integer textures, read texel by texel: the indices on unit 0, the
    // palette on unit 1 (bound last, so that it stays the active unit).
    const texture = (unit, internal, width, height, format, bytes) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
      gl.texStorage2D(gl.TEXTURE_2D, 1, internal, width, height);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, format, gl.UNSIGNED_BYTE, new Uint8Array(width * height * bytes));
      for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
      for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
    };
    texture(0, gl.R8UI, WIDTH, HEIGHT, gl.RED_INTEGER, 1);
    texture(1, gl.RGBA8UI, 256, 1, gl.RGBA_INTEGER, 4);
    gl.uniform1i(gl.getUniformLocation(program, "u_index"), 0);
    gl.uniform1i(gl.getUniformLocation(program, "u_palette"), 1);
    const size = gl.getUniformLocation(program, "u_size");
    gl.bindVertexArray(gl.createVertexArray());
    const draw = () => gl.drawArrays(gl.TRIANGLES, 0, 3);
    // Drawn at the worker's next animation frame: a frame drawn in a task
    // of its own right after another can be dropped before it is shown,
    // and the last frame of a run must not be.
    const frame = self.requestAnimationFrame ? (f) => self.requestAnimationFrame(f) : (f) => setTimeout(f, 0);
    let drawing = false;
    const drawSoon = () => {
      if (drawing) return;
      drawing = true;
      frame(() => {
        drawing = false;
        draw();
      });
    };
    return {
      palette(colours) {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, colours);
      },
      update(first, count, indices) {
        gl.activeTexture(gl.TEXTURE0);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, WIDTH, count, gl.RED_INTEGER, gl.UNSIGNED_BYTE, indices);
        gl.activeTexture(gl.TEXTURE1);
        drawSoon();
      },
      resize(width, height) {
        canvas.width = width;
        canvas.height = height;
        gl.viewport(0, 0, width, height);
        gl.uniform2ui(size, width, height);
        drawSoon();
      },
      // Drawn afresh and read back at once (what was drawn before is gone
      // once the browser has shown it), rows from the top.
      read() {
        draw();
        const w = canvas.width, h = canvas.height, rows = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
        const image = new ImageData(w, h);
        for (let y = 0; y < h; y++) image.data.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
        return image;
      },
    };
  }

  onmessage = (e) => {
    const m = e.data;
    try {
      if (m.canvas) painter = m.gl ? makeGl(m.canvas, m.gl) : make2d(m.canvas);
      if (m.palette) painter.palette(m.palette);
      if (m.indices) painter.update(m.first, m.count, m.indices);
      if (m.size) painter.resize(m.size[0], m.size[1]);
      if (m.read) {
        const drawn = painter.read();
        postMessage({ pixels: drawn }, [drawn.data.buffer]);
      }
    } catch (err) {
      postMessage({ failed: String(err && err.message ? err.message : err) });
      close();
    }
  };
}

var korvaPage = (function () {
  const RATE = 48000;
  const WIDTH = 320, HEIGHT = 200;
  const FRAME_MS = 14.268123;
  const LINGER_MS = 2000;  // the seek bar's kSeekBarLingerNs
  const LIVE_SOUND = { start: 3200, max: 14400 };  // 67 ms to start, at most 300 ms behind

  const $ = (id) => document.getElementById(id);
  const stage = $("stage");
  let canvas = $("screen");
  let picture = null;  // who draws it: makeWorkerPicture's or makeMainPicture's
  let pictureLine = "";  // "renderer gl (NAME)" or "renderer cpu (why)"

  let page = 0;
  let mode = "starting";  // "starting" (running to the first frame shown), "paced", "unpaced"
  let rafPending = false;
  const sound = { state: "off", context: null, node: null };

  function text(ptr) { return UTF8ToString(ptr); }
  function withText(values, f) {
    const ptrs = values.map((v) => {
      const n = lengthBytesUTF8(v) + 1, p = _malloc(n);
      stringToUTF8(v, p, n);
      return p;
    });
    try { return f(...ptrs); } finally { ptrs.forEach((p) => _free(p)); }
  }
  function show(el, on) { el.hidden = !on; }

  // The address's parameters. Values are decoded as URI components, so a
  // "+" stays a plus (it is a key of the show); a space is %20.
  function readAddress() {
    const params = {};
    const query = location.search.replace(/^\?/, "");
    for (const part of query ? query.split("&") : []) {
      const eq = part.indexOf("=");
      const name = eq < 0 ? part : part.slice(0, eq);
      const value = eq < 0 ? "" : part.slice(eq + 1);
      try {
        params[decodeURIComponent(name)] = decodeURIComponent(value);
      } catch (e) {
        throw new Error(name + ": the value is not URL-encoded text");
      }
    }
    return params;
  }

  // ---- picture ----------------------------------------------------------

  // Each axis of the picture is enlarged by the largest whole factor that
  // fits, without smoothing, and what is left is made up by linear steps
  // between neighbouring enlarged pixels: sharp, even pixels at any size.
  // Drawing it is the dearest part of a frame, so where the browser lets a
  // worker draw into the canvas (an OffscreenCanvas), korvaPictureWorker
  // does, and the main thread only hands it the rows of palette indices
  // that changed and the palette when it changed. Where the browser's
  // WebGL runs on a graphics processor, the worker draws with WebGL, a
  // shader doing all of the scaling; else it draws the whole factors in
  // 2D, and the browser scales the canvas smoothly to its place. Without
  // such a worker the main thread draws in 2D from the module's RGBA bytes.

  // The context the worker's WebGL asks for, and the probe too (so that
  // the renderer probed is the one that would draw).
  const GL_ATTRIBUTES = {
    alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
    preserveDrawingBuffer: false, powerPreference: "low-power",
  };

  // What the browser tells of its WebGL 2: whether there is one, whether
  // it refuses a context that must not come with a major performance
  // caveat (its own word that WebGL is slow here), and the renderer's
  // names. The probe's context is given back at once.
  function probeWebGl() {
    const found = { available: false, caveat: false, unmasked: "", renderer: "" };
    const context = (attributes) => {
      try {
        return document.createElement("canvas").getContext("webgl2", attributes);
      } catch (e) {
        return null;
      }
    };
    let gl = context(Object.assign({ failIfMajorPerformanceCaveat: true }, GL_ATTRIBUTES));
    if (!gl) {
      gl = context(GL_ATTRIBUTES);
      found.caveat = !!gl;
    }
    if (!gl) return found;
    found.available = true;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    if (info) found.unmasked = String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL) || "");
    found.renderer = String(gl.getParameter(gl.RENDERER) || "");
    const lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();
    return found;
  }

  // Who draws the picture, as ?renderer= and the browser's WebGL say; the
  // choice is said on the console, as the window says it on its start line.
  function makePicture() {
    const asked = _korva_renderer(page);
    const probe = asked === 2 ? { available: false, caveat: false, unmasked: "", renderer: "" } : probeWebGl();
    const gl = withText([probe.unmasked, probe.renderer],
      (u, r) => _korva_choose_picture(page, probe.available ? 1 : 0, probe.caveat ? 1 : 0, u, r));
    pictureLine = text(_korva_picture_line(page));
    let made = gl ? makeWorkerPicture(true) : null;
    if (gl && !made) pictureLine = "renderer cpu (WebGL draws only in a worker, and there is none here)";
    made = made || makeWorkerPicture(false) || makeMainPicture();
    console.info("korva-demo: " + pictureLine);
    return made;
  }

  // The canvas as it was, for a painter that takes over from one that
  // gave up: the old canvas belongs to the old painter.
  function freshCanvas() {
    const fresh = canvas.cloneNode(false);
    canvas.replaceWith(fresh);
    canvas = fresh;
  }

  // A worker that draws with WebGL (gl) or in 2D; null where there can be
  // none. One that cannot draw (or does not start) hands over on a fresh
  // canvas, from a whole picture: from WebGL to a worker drawing in 2D,
  // from that to the main thread.
  function makeWorkerPicture(gl) {
    if (typeof canvas.transferControlToOffscreen !== "function" || typeof Worker !== "function") return null;
    let worker;
    try {
      const code = "(" + korvaPictureWorker.toString() + ")()";
      worker = new Worker("data:text/javascript;charset=utf-8," + encodeURIComponent(code));
    } catch (e) {
      return null;  // workers are not allowed here
    }
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen, gl: gl ? GL_ATTRIBUTES : null }, [offscreen]);
    const failed = (e) => {
      if (e.preventDefault) e.preventDefault();
      worker.terminate();
      if (picture !== drawer) return;
      freshCanvas();
      if (gl) {
        pictureLine = "renderer cpu (WebGL stopped: " + (e.data ? e.data.failed : e.message || "the worker failed") + ")";
        console.warn("korva-demo: " + pictureLine);
      }
      picture = (gl && makeWorkerPicture(false)) || makeMainPicture();
      _korva_retake_picture(page);
      layout();
      if (_korva_frame(page) > 0 && !exited()) picture.present();
      for (const resolve of reads.splice(0)) picture.read().then(resolve);
    };
    const reads = [];  // what waits for the worker's pixels
    worker.onmessage = (e) => {
      if (e.data.failed) failed(e);
      if (e.data.pixels) reads.shift()(e.data.pixels);
    };
    worker.onerror = failed;
    const drawer = {
      kind: gl ? "gl" : "worker",
      read() {
        worker.postMessage({ read: true });
        return new Promise((resolve) => reads.push(resolve));
      },
      resize(width, height) {
        worker.postMessage({ size: [width, height] });
      },
      present() {
        if (!_korva_indices_picture(page)) return;
        const first = _korva_changed_first(page), count = _korva_changed_count(page);
        const at = _korva_indices(page) + first * WIDTH;
        const m = { first, count, indices: HEAPU8.slice(at, at + count * WIDTH) };
        const transfer = [m.indices.buffer];
        if (_korva_palette_changed(page)) {
          const p = _korva_palette(page);
          m.palette = HEAPU8.slice(p, p + 1024);
          transfer.push(m.palette.buffer);
        }
        worker.postMessage(m, transfer);
      },
    };
    return drawer;
  }

  function makeMainPicture() {
    const ctx = canvas.getContext("2d", { alpha: false, desynchronized: true });
    const source = document.createElement("canvas");
    source.width = WIDTH;
    source.height = HEIGHT;
    const sourceCtx = source.getContext("2d");
    let image = null;  // ImageData over the module's picture bytes
    let scale = [1, 1];
    function draw(first, count) {
      ctx.drawImage(source, 0, first, WIDTH, count, 0, first * scale[1], WIDTH * scale[0], count * scale[1]);
    }
    return {
      kind: "main",
      read() {
        return Promise.resolve(ctx.getImageData(0, 0, canvas.width, canvas.height));
      },
      resize(width, height) {
        scale = [Math.max(1, Math.floor(width / WIDTH)), Math.max(1, Math.floor(height / HEIGHT))];
        canvas.width = WIDTH * scale[0];
        canvas.height = HEIGHT * scale[1];
        ctx.imageSmoothingEnabled = false;
        draw(0, HEIGHT);
      },
      present() {
        if (!_korva_picture(page)) return;
        if (!image || image.data.buffer !== HEAPU8.buffer) {
          image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, _korva_rgba(page), WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
        }
        const first = _korva_changed_first(page), count = _korva_changed_count(page);
        sourceCtx.putImageData(image, 0, 0, 0, first, WIDTH, count);
        draw(first, count);
      },
    };
  }

  // The 4:3 place of the picture, in device pixels.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(stage.clientWidth * dpr));
    const h = Math.max(1, Math.round(stage.clientHeight * dpr));
    const fit = _korva_fit(page, w, h) >> 2;
    const [x, y, fw, fh] = HEAP32.subarray(fit, fit + 4);
    Object.assign(canvas.style, {
      left: x / dpr + "px", top: y / dpr + "px", width: fw / dpr + "px", height: fh / dpr + "px",
    });
    // The controls and the seek bar lie over the bottom of the picture.
    Object.assign($("bar").style, {
      left: x / dpr + "px", right: Math.max(0, stage.clientWidth - (x + fw) / dpr) + "px",
    });
    // The status line stands above the bar and the pointer's label over
    // it, however many rows the buttons wrap to.
    $("status").style.bottom = $("bar").offsetHeight + 28 + "px";
    seek.key = "";
    picture.resize(fw, fh);
    if (page && mode === "paced") drawSeekBar();
  }

  function present() {
    picture.present();
  }

  // ---- sound ------------------------------------------------------------

  // A sound node on `context` that plays what feedSound sends it.
  async function makeSoundNode(context, options) {
    const code = "(" + korvaSoundProcessor.toString() + ")()";
    await context.audioWorklet.addModule("data:text/javascript;charset=utf-8," + encodeURIComponent(code));
    const node = new AudioWorkletNode(context, "korva-sound", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1], processorOptions: options,
    });
    node.queued = 0;
    node.port.onmessage = (e) => { node.queued = e.data; };
    node.connect(context.destination);
    return node;
  }

  // A copy of the samples the player made in its last tick.
  function tickSamples(p) {
    const n = _korva_sample_count(p);
    const from = _korva_samples(p) >> 1;
    return HEAP16.slice(from, from + n);
  }

  function feedSound(node, samples, last) {
    node.port.postMessage({ samples, last: !!last }, [samples.buffer]);
  }

  // Browsers let a page make sound only after the user did something.
  function startSound() {
    if (sound.state !== "off" || mode !== "paced") return;
    sound.state = "starting";
    try {
      const context = new AudioContext({ sampleRate: RATE, latencyHint: "interactive" });
      sound.context = context;
      makeSoundNode(context, LIVE_SOUND).then((node) => {
        sound.node = node;
        sound.state = "on";
        context.resume();
        show($("note"), false);
      }, (e) => soundFailed(e));
    } catch (e) {
      soundFailed(e);
    }
  }

  function soundFailed(e) {
    sound.state = "failed";
    $("note").textContent = "No sound: " + (e && e.message ? e.message : e);
    show($("note"), true);
  }

  function clearSound() {
    pending.count = 0;
    if (sound.node) sound.node.port.postMessage({ clear: true });
  }

  // Samples go to the worklet in batches of about 33 ms (a message costs
  // more than the samples in it), gathered straight from the module's memory.
  const BATCH = 1600;
  // Room for a batch short of full plus a tick's samples (four frames).
  const pending = { samples: new Int16Array(BATCH + 4 * 685), count: 0 };
  function sendSound() {
    if (_korva_sound_restarted(page)) clearSound();
    const n = _korva_sample_count(page);
    if (!sound.node || _korva_paused(page) || n === 0) return;
    const from = _korva_samples(page) >> 1;
    pending.samples.set(HEAP16.subarray(from, from + n), pending.count);
    pending.count += n;
    const last = !!_korva_exited(page);
    if (pending.count < BATCH && !last) return;
    feedSound(sound.node, pending.samples.slice(0, pending.count), last);
    pending.count = 0;
  }

  // ---- running ----------------------------------------------------------

  function frame() { return _korva_frame(page); }
  function exited() { return !!_korva_exited(page); }

  // Ticks run while the show plays, and while the position is held (a
  // key or button of winding held down, the seek bar dragged), paused or
  // not: each puts the frame that is due on show.
  function schedule() {
    if (rafPending || mode !== "paced" || exited()) return;
    if (_korva_paused(page) && !held()) return;
    rafPending = true;
    requestAnimationFrame(tick);
  }

  function tick(now) {
    rafPending = false;
    if (_korva_tick(page, now) > 0) {
      sendSound();
      refresh();
    } else if (held()) {
      refreshStatus();
    }
    schedule();
  }

  // Runs without pacing to frame `target` in slices, so that the page stays
  // responsive, then calls `done` with the time it took.
  function runTo(target, done) {
    const channel = new MessageChannel();
    const started = performance.now();
    channel.port1.onmessage = slice;
    function slice() {
      const until = performance.now() + 40;
      do {
        _korva_run_to(page, target, 500);
      } while (frame() < target && !exited() && performance.now() < until);
      if (frame() < target && !exited()) {
        channel.port2.postMessage(0);
      } else {
        channel.port1.close();
        done(performance.now() - started);
      }
    }
    slice();
  }

  // Shows the frame on show, or the end of the show, and the help when it
  // is open; the rest of the page is touched only when what it says changes.
  let shown = { ended: false, paused: false, status: "", help: false };
  function refresh() {
    const ended = exited();
    if (ended !== shown.ended) {
      $("console").textContent = ended ? text(_korva_console(page)).replace(/\r/g, "") : "";
      show($("console"), ended);
      show(canvas, !ended);
    }
    if (!ended) present();
    const paused = !!_korva_paused(page);
    if (paused !== shown.paused) {
      const pause = $("pause");
      pause.querySelector("use").setAttribute("href", paused ? "#i-play" : "#i-pause");
      pause.title = paused ? "Play (F5)" : "Pause (F5)";
      pause.setAttribute("aria-label", paused ? "Play" : "Pause");
    }
    const help = !!_korva_help(page);
    if (help !== shown.help) show($("help"), help);
    shown = { ended, paused, status: shown.status, help };
    refreshStatus();
    drawSeekBar();
  }

  // ---- the seek bar and the status line ------------------------------------

  // Both are drawn from the player: the seek bar's span, the take so far,
  // the frame on show, winding and the speed (korva_bar), the chapters, and
  // positions along the track in its CSS pixels, so that a press lands
  // where the window's would.
  const seek = { chapters: null, key: "", pointer: null, moved: 0, linger: 0 };
  const TIMES = "\u00d7", DOT = " \u00b7 ";
  function held() { return !!_korva_held(page); }
  function barState() {
    const at = _korva_bar(page, performance.now()) >> 3;
    const [end, reached, current, wind, pace, speed] = HEAPF64.subarray(at, at + 6);
    return { end, reached, current, wind, pace, speed };
  }
  function timeOf(f) { return text(_korva_time(page, f)); }
  function speedText(s) { return (s < 0 ? "1/" + (1 << -s) : 1 << s) + TIMES; }
  function chapters() {
    if (!seek.chapters) {
      seek.chapters = [];
      for (let i = 0, c; (c = text(_korva_chapter(page, i))); i++) {
        const [frame, name, title] = c.split("\t");
        seek.chapters.push({ frame: Number(frame), name, title });
      }
    }
    return seek.chapters;
  }

  // The line over the picture: winding and its pace, the pause, the speed
  // off the show's own (silent), with the frame and its time.
  function refreshStatus() {
    let status = "";
    const b = mode === "paced" && !exited() ? barState() : null;
    const speed = speedText(b ? b.speed : 0);
    if ($("speed").textContent !== speed) $("speed").textContent = speed;
    // Playing at the show's own speed says nothing (the common case).
    if (b && (b.wind || b.speed || _korva_paused(page) || held())) {
      const isHeld = held();
      const head = b.wind ? (b.wind > 0 ? "Forward" : "Back") + (b.pace ? " " + b.pace + TIMES : "")
        : isHeld ? "Seeking" : _korva_paused(page) ? "Paused" : "";
      const speed = b.speed ? speedText(b.speed) + " (silent)" : "";
      status = [head, speed].filter((t) => t).join(DOT);
      if (head) status += DOT + "frame " + b.current + DOT + timeOf(b.current);
    }
    if (status !== shown.status) {
      $("status").textContent = status;
      show($("status"), !!status);
      shown.status = status;
    }
  }

  function trackWidth() { return Math.max(1, Math.round($("seek-track").clientWidth)); }
  // Only what changed is written to the page, and nothing while the bar is
  // hidden: a style changed every frame would cost the page a layout.
  function setStyle(el, name, value) {
    if (el.style[name] !== value) el.style[name] = value;
  }
  function drawSeekBar() {
    if (mode !== "paced" || exited() || $("bar").classList.contains("idle")) return;
    const width = trackWidth(), b = barState();
    const x = (f) => _korva_bar_position(page, f, width);
    setStyle($("seek-take"), "width", x(b.reached) + 1 + "px");
    setStyle($("seek-head"), "left", x(b.current) + "px");
    const key = width + "/" + b.end;
    if (key !== seek.key) {
      seek.key = key;
      $("seek-marks").replaceChildren(...chapters().filter((c) => c.frame <= b.end).map((c) => {
        const mark = document.createElement("div");
        mark.className = "mark";
        mark.style.left = x(c.frame) + "px";
        mark.title = c.title;
        return mark;
      }));
    }
    if (seek.pointer !== null) showLabel(seek.pointer);
  }
  // The pointer's place along the track, in its CSS pixels.
  function trackPosition(e) { return Math.round(e.clientX - $("seek-track").getBoundingClientRect().left); }
  // What the pointer names: the chapter there (under a mark: the mark's,
  // and its first frame), the frame and its time.
  function showLabel(position) {
    const width = trackWidth(), label = $("seek-label");
    const f = _korva_bar_target(page, position, width), mark = _korva_bar_mark(page, position, width);
    const c = mark >= 0 ? chapters()[mark] : chapters().filter((c) => c.frame <= f).pop();
    label.textContent = (c ? c.name + DOT : "") + "frame " + f + DOT + timeOf(f);
    show(label, true);
    const half = label.offsetWidth / 2;
    label.style.left = Math.min(Math.max(position, half), width - half) + "px";
  }
  function hideLabel() {
    seek.pointer = null;
    show($("seek-label"), false);
  }
  function barInput(kind, position) {
    _korva_bar_input(page, kind, _korva_bar_target(page, position, trackWidth()));
    afterInput();
  }
  function wireSeekBar() {
    const track = $("seek-hit");
    const captured = (e) => track.hasPointerCapture(e.pointerId);
    track.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      startSound();
      track.setPointerCapture(e.pointerId);
      barInput(0, (seek.pointer = trackPosition(e)));
    });
    track.addEventListener("pointermove", (e) => {
      seek.pointer = trackPosition(e);
      if (captured(e)) barInput(1, seek.pointer);
      else showLabel(seek.pointer);
    });
    const letGo = (e) => {
      if (!captured(e)) return;
      track.releasePointerCapture(e.pointerId);
      barInput(2, 0);
      if (e.pointerType !== "mouse") hideLabel();
    };
    track.addEventListener("pointerup", letGo);
    track.addEventListener("pointercancel", letGo);
    track.addEventListener("pointerleave", (e) => captured(e) || hideLabel());
  }
  // The bar and the buttons show while the pointer moves, while paused and
  // while the position is held; the rule is the player's.
  function refreshBarVisibility() {
    const on = mode !== "starting" && !!_korva_bar_shown(page, seek.moved, performance.now());
    $("bar").classList.toggle("idle", !on);
    if (on) drawSeekBar();
    clearTimeout(seek.linger);
    if (on && seek.moved) seek.linger = setTimeout(refreshBarVisibility, LINGER_MS + 50);
  }

  // ---- the player's commands ---------------------------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  function saveKeys() {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([text(_korva_key_file(page))], { type: "text/plain" }));
    a.download = "korva-demo-keys.txt";
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  // A link to this page that replays the take: copied when the browser
  // lets the page do so, and shown, selected, for copying by hand.
  function share() {
    const link = location.href.replace(/[?#].*$/, "") + text(_korva_share(page));
    $("share-link").value = link;
    $("share-note").textContent = link.length + " characters";
    show($("share"), true);
    $("share-link").focus();
    $("share-link").select();
    const copied = () => { $("share-note").textContent = "Copied \u00b7 " + link.length + " characters"; };
    try {
      if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(link).then(copied, () => {});
    } catch (e) {
      // Shown for copying by hand.
    }
    return link;
  }

  // After a command or a key: stale sound goes, the page shows what
  // changed, and paced play goes on (or stays paused).
  function afterInput() {
    if (_korva_sound_restarted(page)) clearSound();
    refresh();
    refreshBarVisibility();
    schedule();
  }

  // The player's commands are the player's of every frontend; full screen
  // and saving the keys are the page's own.
  function command(name) {
    if (name === "fullscreen") return toggleFullscreen();
    if (name === "saveKeys") return saveKeys();
    if (name === "share") return share();
    if (!withText([name], (p) => _korva_command(page, p))) throw new Error("no command " + name);
    afterInput();
  }

  // ---- keys ---------------------------------------------------------------

  // Codes as the PC's keyboard delivers them; the numeric keypad gives its
  // characters whatever NumLock says; keys without a character give 0 and
  // their scan code.
  const KEYPAD = {
    Numpad0: "0", Numpad1: "1", Numpad2: "2", Numpad3: "3", Numpad4: "4", Numpad5: "5",
    Numpad6: "6", Numpad7: "7", Numpad8: "8", Numpad9: "9", NumpadAdd: "+",
    NumpadSubtract: "-", NumpadMultiply: "*", NumpadDivide: "/", NumpadDecimal: ".",
  };
  const SINGLE = { Escape: 0x1b, Enter: 0x0d, NumpadEnter: 0x0d, Backspace: 0x08, Tab: 0x09 };
  const EXTENDED = {
    ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4b, ArrowRight: 0x4d, Home: 0x47, End: 0x4f,
    Insert: 0x52, Delete: 0x53,
  };

  function playerCommand(e) {
    if ((e.code === "Enter" || e.code === "NumpadEnter") && e.altKey) return "fullscreen";
    switch (e.code) {
      case "F1": return "help";
      case "Pause": case "F5": return "pause";
      case "F6": return e.shiftKey ? "stepBack" : "step";
      case "F7": return "back";
      case "F8": return "forward";
      case "F9": return "restart";
      case "PageDown": return "nextChapter";
      case "PageUp": return "previousChapter";
    }
    // The speed keys by their characters, whatever the layout puts them on.
    if (!e.ctrlKey && !e.altKey && !e.metaKey) {
      if (e.key === "[") return "slower";
      if (e.key === "]") return "faster";
      if (e.key === "\\") return "normalSpeed";
    }
    return null;
  }

  // Winding: "back" or "forward" held down winds from where its seek landed
  // until it is let go.
  const WINDS = { back: -1, forward: 1 };
  function startWinding(name) {
    if (WINDS[name] && _korva_wind(page, WINDS[name], performance.now())) schedule();
  }
  function stopWinding() {
    if (!held()) return;
    _korva_unwind(page, performance.now());
    afterInput();
  }

  function keyCodes(e) {
    if (KEYPAD[e.code]) return [KEYPAD[e.code].charCodeAt(0)];
    if (e.ctrlKey && !e.altKey && /^Key[A-Z]$/.test(e.code)) return [e.code.charCodeAt(3) - 64];
    if (e.code in SINGLE) return [SINGLE[e.code]];
    if (e.code in EXTENDED) return [0, EXTENDED[e.code]];
    if (e.key.length === 1 && !e.metaKey && !(e.ctrlKey && !e.altKey)) {
      const c = e.key.charCodeAt(0);
      if (c >= 0x20 && c < 0x7f) return [c];
    }
    return null;
  }

  // Keys for the show (taken only once paced play has begun; the help's
  // ESC at any time).
  function typeCodes(codes) {
    _korva_key(page, codes[0], codes[1] || 0, codes.length);
    afterInput();
  }

  function onKey(e) {
    if (e.isComposing) return;
    // In the link's field ESC closes it, and keys for the show are the
    // field's (Ctrl+C copies); the player's keys act as ever.
    const inShare = e.target === $("share-link");
    if (inShare && e.key === "Escape") {
      show($("share"), false);
      return;
    }
    startSound();
    const name = playerCommand(e);
    if (name) {
      e.preventDefault();
      const repeats = name === "step" || name === "stepBack" || name === "slower" || name === "faster";
      if (e.repeat && !repeats) return;
      command(name);
      if (!e.repeat) startWinding(name);
      return;
    }
    if (inShare) return;
    const codes = keyCodes(e);
    if (!codes) return;
    e.preventDefault();
    typeCodes(codes);
  }

  // ---- start --------------------------------------------------------------

  function fail(message) {
    const el = $("error");
    el.textContent = "korva-demo: " + message;
    show(el, true);
    show(canvas, false);
    show($("bar"), false);
  }

  // The help's table, from the key table the window's help comes from: a
  // heading row over the keys of the show, then over the player's.
  function fillHelp() {
    const table = $("help-keys");
    for (const line of text(_korva_key_help(page)).split("\n")) {
      const [kind, ...fields] = line.split("\t");
      if (kind === "H") {
        const heading = document.createElement("th");
        heading.colSpan = 2;
        heading.textContent = fields[0];
        table.insertRow().append(heading);
      } else if (kind === "K") {
        const row = table.insertRow();
        const keys = document.createElement("kbd");
        keys.textContent = fields[0];
        row.insertCell().append(keys);
        row.insertCell().textContent = fields[1];
      }
    }
  }

  function wireControls() {
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", (e) => {
      if (e.code === "F7" || e.code === "F8") stopWinding();
    });
    window.addEventListener("blur", stopWinding);
    window.addEventListener("pointerdown", () => startSound());
    $("share-close").addEventListener("click", () => show($("share"), false));
    for (const b of document.querySelectorAll("#bar button")) {
      if (WINDS[b.dataset.command]) {
        // Held down it winds (a tap is the seek alone); Enter or Space on
        // it is the seek.
        b.addEventListener("pointerdown", (e) => {
          e.preventDefault();
          b.setPointerCapture(e.pointerId);
          command(b.dataset.command);
          startWinding(b.dataset.command);
        });
        for (const up of ["pointerup", "pointercancel"]) b.addEventListener(up, stopWinding);
        b.addEventListener("click", (e) => { if (e.detail === 0) command(b.dataset.command); b.blur(); });
        continue;
      }
      b.addEventListener("click", () => { command(b.dataset.command); b.blur(); });
    }
    wireSeekBar();
    for (const b of document.querySelectorAll("#keypad button")) {
      b.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        startSound();
        const k = b.dataset.key;
        typeCodes([k.length === 1 ? k.charCodeAt(0) : Number(k)]);
      });
    }
    // The bar fades when the pointer rests (but while paused).
    const wake = () => {
      seek.moved = performance.now();
      refreshBarVisibility();
    };
    window.addEventListener("pointermove", wake);
    window.addEventListener("pointerdown", wake);
    wake();
    new ResizeObserver(layout).observe(stage);
    document.addEventListener("fullscreenchange", layout);
  }

  function start() {
    let params;
    try {
      params = readAddress();
    } catch (e) {
      return fail(e.message);
    }
    // The keys go with their length: a NUL (%00) is a byte of them, as in a
    // key file.
    const keys = params.keys || "";
    page = withText([keys, params.from || "", params.frames || "", params.renderer || ""],
      (k, from, frames, renderer) => _korva_open(k, lengthBytesUTF8(keys), from, frames, renderer));
    const error = text(_korva_error(page));
    if (error) return fail(error);
    fillHelp();
    picture = makePicture();
    wireControls();
    layout();
    const frames = _korva_frames(page);
    if (frames > 0) {
      mode = "unpaced";
      show($("bar"), false);
      runTo(frames, (ms) => {
        api.lastRun = { frames: frame(), ms };
        refresh();
        const line = exited() ? "" : text(_korva_checksum(page));
        $("checksum").textContent = line;
        show($("checksum"), !!line);
        document.body.dataset.done = "1";
      });
      return;
    }
    mode = "starting";
    show($("note"), true);
    runTo(_korva_from(page), () => {
      _korva_play(page);
      mode = "paced";
      refresh();
      schedule();
    });
  }

  // For scripts and tests that drive the page.
  const api = {
    mode: () => mode,
    frame: () => frame(),
    exited: () => exited(),
    paused: () => !!_korva_paused(page),
    checksum: () => text(_korva_checksum(page)),
    keyFile: () => text(_korva_key_file(page)),
    shareQuery: () => text(_korva_share(page)),
    help: () => !!_korva_help(page),
    speed: () => barState().speed,
    chapters: () => chapters(),
    held: () => held(),
    status: () => $("status").hidden ? "" : $("status").textContent,
    seekBar: () => Object.assign(barState(), { width: trackWidth(), shown: !$("bar").classList.contains("idle") }),
    barPosition: (frame) => _korva_bar_position(page, frame, trackWidth()),
    console: () => text(_korva_console(page)),
    sound: () => sound.state,
    // Who draws the picture ("gl", "worker" or "main") and why ("renderer
    // gl (NAME)", "renderer cpu (why)"), and the pixels of the canvas as
    // drawn so far (an ImageData).
    picture: () => picture && picture.kind,
    renderer: () => pictureLine,
    picturePixels: () => picture.read(),
    soundQueued: () => (sound.node ? sound.node.queued : 0),
    command,
    lastRun: null,
    // The samples a fresh paced player makes over its first `frames` frames,
    // one tick per frame, as the page hands them to the worklet.
    soundOf(frames) {
      const p = withText(["", "", "", ""], (k, from, frames, renderer) => _korva_open(k, 0, from, frames, renderer));
      const chunks = [];
      try {
        for (let now = 0; _korva_frame(p) < frames; now += FRAME_MS) {
          _korva_tick(p, now);
          chunks.push(tickSamples(p));
        }
      } finally {
        _korva_close(p);
      }
      return chunks;
    },
    makeSoundNode,
    feedSound,
  };
  // The page's functions exist once the module has started: only then do
  // scripts and tests get them.
  Module["onRuntimeInitialized"] = () => {
    start();
    window.korva = api;
  };
  return api;
})();
