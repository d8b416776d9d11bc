// The page around the show: the question, the canvas and its scaling, the frame callback, the
// music's audio context, Escape and the "ended" screen, and the capture mode for tests
// (?frame=N&fps=F draws frame N of the fixed-clock show, with no question and no sound).
//
// For tests the page keeps window.torvanFrames (frames drawn so far), window.torvanAudioState
// (the audio context's state: "none" before it exists, "running" while music plays),
// window.torvanAudioFeed ("worklet" or "script": how the music reaches the audio context),
// window.torvanAudioBlocks (blocks of music handed to the audio context),
// window.torvanAudioDigest (a 32-bit FNV-1a digest of the first 64 blocks' 16-bit samples, left
// and right in turn, to compare with what the native player renders) and
// window.torvanFrameTimes (milliseconds per frame of the last 600 frames, a ring by frame count).
'use strict';
(function () {
    const kTitle = 'TORVAN-OLDSCHOOL';
    const kWidth = 640;
    const kHeight = 480;
    const kTimedFrames = 600;
    const kDigestBlocks = 64;

    window.torvanFrames = 0;
    window.torvanAudioState = 'none';
    window.torvanAudioBlocks = 0;
    window.torvanAudioFeed = 'none';
    window.torvanAudioDigest = 0x811c9dc5;
    window.torvanFrameTimes = new Float64Array(kTimedFrames);

    const stage = document.getElementById('stage');
    const canvas = document.getElementById('show');
    const context = canvas.getContext('2d', { alpha: false });
    const question = document.getElementById('question');
    const show = { module: null, running: false, frameRequest: 0, audio: null, image: null };

    function problem(text) {
        const box = document.getElementById('problem');
        box.textContent = text;
        box.style.display = 'block';
        document.title = kTitle + ': ' + text;
    }

    // The canvas's image data lies in the module's memory; it is made again only if the memory
    // has grown (which moves it), so a frame costs no allocation.
    function draw(pointer) {
        const buffer = show.module.HEAPU8.buffer;
        if (!show.image || show.image.data.buffer !== buffer || show.image.pointer !== pointer) {
            const bytes = new Uint8ClampedArray(buffer, pointer, kWidth * kHeight * 4);
            show.image = { data: bytes, pointer: pointer, picture: new ImageData(bytes, kWidth, kHeight) };
        }
        context.putImageData(show.image.picture, 0, 0);
    }

    // The largest whole number of device pixels per show pixel that fits the stage (at least 1),
    // so that every pixel stays sharp; the canvas is centred on black at whole device pixels.
    function fitCanvas() {
        const ratio = window.devicePixelRatio || 1;
        const across = stage.clientWidth * ratio;
        const down = stage.clientHeight * ratio;
        const scale = Math.max(1, Math.floor(Math.min(across / kWidth, down / kHeight)));
        canvas.style.width = (kWidth * scale / ratio) + 'px';
        canvas.style.height = (kHeight * scale / ratio) + 'px';
        canvas.style.left = (Math.max(0, Math.floor((across - kWidth * scale) / 2)) / ratio) + 'px';
        canvas.style.top = (Math.max(0, Math.floor((down - kHeight * scale) / 2)) / ratio) + 'px';
    }

    function frame() {
        if (!show.running) {
            return;
        }
        const started = performance.now();
        draw(show.module._webShowFrame());
        window.torvanFrameTimes[window.torvanFrames % kTimedFrames] = performance.now() - started;
        window.torvanFrames += 1;
        show.frameRequest = requestAnimationFrame(frame);
    }

    // Folds one block (two planes of floats, full scale 1.0) into torvanAudioDigest as the
    // 16-bit samples they came from.
    function digest(floats, planes, frames) {
        let hash = window.torvanAudioDigest;
        for (let i = 0; i < frames; i += 1) {
            const left = Math.round(floats[planes + i] * 32768) & 0xffff;
            const right = Math.round(floats[planes + frames + i] * 32768) & 0xffff;
            hash = Math.imul(hash ^ left, 16777619) >>> 0;
            hash = Math.imul(hash ^ right, 16777619) >>> 0;
        }
        window.torvanAudioDigest = hash;
    }

    // The audio thread's side of the worklet feed: a queue of blocks (left plane, then right
    // plane) posted by the page, played in turn; each block played is reported back, and the
    // page answers with the next one. An empty queue plays silence.
    const kFeedProcessor = `
        class TorvanFeed extends AudioWorkletProcessor {
            constructor() {
                super();
                this.blocks = [];
                this.offset = 0;
                this.port.onmessage = (event) => { this.blocks.push(event.data); };
            }
            process(inputs, outputs) {
                const left = outputs[0][0];
                const right = outputs[0][1];
                let i = 0;
                while (i < left.length && this.blocks.length > 0) {
                    const block = this.blocks[0];
                    const frames = block.length / 2;
                    for (; i < left.length && this.offset < frames; i += 1, this.offset += 1) {
                        left[i] = block[this.offset];
                        right[i] = block[frames + this.offset];
                    }
                    if (this.offset === frames) {
                        this.blocks.shift();
                        this.offset = 0;
                        this.port.postMessage(block, [block.buffer]);
                    }
                }
                return true;
            }
        }
        registerProcessor('torvan-feed', TorvanFeed);`;
    const kQueuedBlocks = 8; // about 186 ms of music between the page and the audio thread

    // The next block of the player's ring (the output loop's body runs in webMusicBlock) as
    // two planes of floats in `into` (2 x frames).
    function takeBlock(into) {
        const module = show.module;
        const frames = into.length / 2;
        const planes = module._webMusicBlock() >> 2;
        into.set(module.HEAPF32.subarray(planes, planes + 2 * frames));
        if (window.torvanAudioBlocks < kDigestBlocks) {
            digest(into, 0, frames);
        }
        window.torvanAudioBlocks += 1;
    }

    // An audio worklet, where its module loads (also from a Blob for a page opened from a file):
    // the audio thread plays a queue of blocks the page renders ahead, so a busy page does not
    // break the sound. The blocks' buffers travel back and forth, so nothing is allocated
    // while the music plays.
    function feedByWorklet(audio, frames) {
        const source = URL.createObjectURL(new Blob([kFeedProcessor], { type: 'text/javascript' }));
        return audio.audioWorklet.addModule(source).then(function () {
            URL.revokeObjectURL(source);
            const node = new AudioWorkletNode(audio, 'torvan-feed',
                { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
            node.port.onmessage = function (event) {
                if (show.audio && show.audio.node === node) {
                    takeBlock(event.data);
                    node.port.postMessage(event.data, [event.data.buffer]);
                }
            };
            for (let i = 0; i < kQueuedBlocks; i += 1) {
                const block = new Float32Array(2 * frames);
                takeBlock(block);
                node.port.postMessage(block, [block.buffer]);
            }
            return node;
        });
    }

    // A script processor: the audio callback runs on the page's thread and takes one block per
    // call straight from the player.
    function feedByScript(audio, frames) {
        const node = audio.createScriptProcessor(frames, 0, 2);
        const block = new Float32Array(2 * frames);
        node.onaudioprocess = function (event) {
            takeBlock(block);
            event.outputBuffer.getChannelData(0).set(block.subarray(0, frames));
            event.outputBuffer.getChannelData(1).set(block.subarray(frames));
        };
        return node;
    }

    // The music: an audio context at the player's rate fed block by block from the player's
    // ring, through an audio worklet or, where none loads (a page opened from a file cannot load
    // a worklet's module; ?audio=script asks for it too), a script processor.
    function startMusic() {
        const AudioContextType = window.AudioContext || window.webkitAudioContext;
        if (!AudioContextType) {
            return;
        }
        let audio;
        try {
            audio = new AudioContextType({ sampleRate: 44100, latencyHint: 'playback' });
        } catch (error) {
            console.log(kTitle + ': no audio: ' + error);
            return;
        }
        const noteState = function () { window.torvanAudioState = audio.state; };
        audio.onstatechange = noteState;
        noteState();
        audio.resume().then(noteState, noteState);
        const frames = show.module._webMusicBlockFrames();
        show.audio = { context: audio, node: null, kind: 'none' };
        const audioParameter = new URLSearchParams(window.location.search).get('audio');
        const useWorklet = audio.audioWorklet && window.AudioWorkletNode && audioParameter !== 'script' &&
            window.location.protocol !== 'file:';
        const worklet = useWorklet ? feedByWorklet(audio, frames) : Promise.reject(new Error('no worklet'));
        worklet.then(function (node) { return { node: node, kind: 'worklet' }; },
                     function () { return { node: feedByScript(audio, frames), kind: 'script' }; })
            .then(function (feed) {
                if (!show.audio || show.audio.context !== audio) {
                    feed.node.disconnect();
                    return; // ended meanwhile
                }
                show.audio.node = feed.node;
                show.audio.kind = feed.kind;
                window.torvanAudioFeed = feed.kind;
                feed.node.connect(audio.destination);
            });
    }

    function stopMusic() {
        show.module._webStopMusic();
        if (!show.audio) {
            return;
        }
        const audio = show.audio.context;
        if (show.audio.node) {
            show.audio.node.onaudioprocess = null;
            show.audio.node.disconnect();
        }
        show.audio = null;
        audio.close().then(function () { window.torvanAudioState = audio.state; });
    }

    function answer(fullScreen) {
        question.close();
        if (fullScreen && stage.requestFullscreen) {
            stage.requestFullscreen({ navigationUI: 'hide' }).then(function () {
                // Escape reaches the page in full screen where the browser allows it.
                if (navigator.keyboard && navigator.keyboard.lock) {
                    navigator.keyboard.lock(['Escape']).catch(function () {});
                }
            }, function (error) {
                console.log(kTitle + ': full screen refused: ' + error);
            });
        }
        canvas.style.display = 'block';
        fitCanvas();
        startMusic(); // the answer is the user's gesture that lets the audio start
        show.module._webStartShow();
        show.running = true;
        show.frameRequest = requestAnimationFrame(frame);
    }

    function end() {
        if (!show.running) {
            return;
        }
        show.running = false;
        cancelAnimationFrame(show.frameRequest);
        stopMusic();
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(function () {});
        }
        canvas.style.display = 'none';
        document.getElementById('ended').style.display = 'flex';
        document.title = kTitle + ' ended';
    }

    function runShow() {
        show.module._webPrepareShow();
        document.getElementById('yes').addEventListener('click', function () { answer(true); });
        document.getElementById('no').addEventListener('click', function () { answer(false); });
        // Escape in the question answers No, as the desktop program's question does.
        question.addEventListener('cancel', function (event) {
            event.preventDefault();
            answer(false);
        });
        window.addEventListener('keydown', function (event) {
            if (show.running && event.key === 'Escape') {
                event.preventDefault();
                end();
            }
        });
        // Leaving full screen is the browser's answer to Escape where the key stays with it.
        document.addEventListener('fullscreenchange', function () {
            if (document.fullscreenElement) {
                fitCanvas();
            } else if (show.running) {
                end();
            }
        });
        window.addEventListener('resize', fitCanvas);
        question.showModal();
    }

    // ?frame=N&fps=F: frame N (from 1) of the show on a clock advancing exactly 1/F seconds per
    // frame, as intro-capture --fps F writes it, at scale 1.
    function runCapture(params) {
        document.body.classList.add('capture');
        const frameText = params.get('frame');
        const fpsText = params.has('fps') ? params.get('fps') : '30';
        const frameNumber = /^[0-9]+$/.test(frameText) ? Number(frameText) : NaN;
        const fps = /^[0-9]*\.?[0-9]+$/.test(fpsText) ? Number(fpsText) : NaN;
        if (!(frameNumber >= 1 && frameNumber <= 1000000) || !(fps > 0)) {
            problem('frame needs a whole number from 1 and fps a positive number');
            return;
        }
        draw(show.module._webCaptureFrame(frameNumber, fps));
        window.torvanFrames = 1;
        document.title = 'frame ' + frameNumber;
    }

    if (typeof WebAssembly !== 'object') {
        problem('this browser cannot run WebAssembly');
        return;
    }
    createTorvanModule().then(function (module) {
        show.module = module;
        const params = new URLSearchParams(window.location.search);
        if (params.has('frame')) {
            runCapture(params);
        } else {
            runShow();
        }
    }, function (error) {
        problem('the show could not start: ' + error);
    });
})();
