"""What every training program of the kit shares: its command line, the seeds, the rendered sets
it learns from and is evaluated on, and the optimisation loop (Adam with a one-cycle schedule)."""

import argparse
import json
import os
import time

import numpy as np
import torch

import progress
import renders


def arguments(steps, threads):
    """The command line every training program shares; callers may add their own options."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True, help="the renderer program")
    parser.add_argument("--work", required=True, help="folder of renders and results")
    parser.add_argument("--photographs", help="list of background photographs")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=steps)
    parser.add_argument("--threads", type=int, default=threads)
    return parser


def start(args):
    """Threads, the torch seed and deterministic kernels from the command line; the NumPy generator
    of the same seed."""
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    torch.use_deterministic_algorithms(True)
    return np.random.default_rng(args.seed)


def render_jobs(args, sets, label=""):
    """The renderer's jobs of every (kind, first seed, count): each with its folder in the work
    folder's renders, named by the label, the kind, the seed and the count."""
    return [(kind, seed, count, os.path.join(args.work, "renders", f"{kind}-{label}{seed}-{count}"))
            for kind, seed, count in sets]


def render_sets(args, train, held_out):
    """Renders every (kind, first seed, count) of the training and held-out sets into the work
    folder, but for those rendered before; their folders, the training ones first."""
    jobs = render_jobs(args, train) + render_jobs(args, held_out, "held-out-")
    started = time.time()
    renders.render_all(args.render, jobs, args.photographs)
    print(f"rendering took {time.time() - started:.0f} s", flush=True)
    folders = [job[3] for job in jobs]
    return folders[:len(train)], folders[len(train):]


def polarity_flipped(inputs, probability):
    """The batch of images (values in [0, 1]), each inverted with the probability."""
    flip = (torch.rand(inputs.shape[0], 1, 1, 1) < probability).float()
    return inputs * (1 - flip) + (1 - inputs) * flip


def fit(model, steps, learning_rate, batch_loss, report_every):
    """Trains the model in place, one batch_loss() a step, and leaves it in evaluation mode; prints
    the loss as it goes."""
    optimiser = torch.optim.Adam(model.parameters(), lr=learning_rate)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=learning_rate, total_steps=steps)
    started = time.time()
    shown = progress.ProgressLine("training steps", steps)
    model.train()
    for step in range(steps):
        shown.done(step)
        loss = batch_loss()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % report_every == 0 or step == steps - 1:
            shown.clear()
            print(f"step {step} loss {loss.item():.4f} ({time.time() - started:.0f} s)", flush=True)
    shown.done(steps)
    shown.close()
    model.eval()
    print(f"training took {time.time() - started:.0f} s", flush=True)


def fit_cycles(model, args, cycles, batch_loss, name, report_every, reseed=None, after=None):
    """One-cycle schedules (steps, top rate) one after the other, each from the weights the one before
    left, each but the first from its own seed (the torch seed, and reseed(seed) for the caller's
    own generators); each one's weights are kept in the work folder as NAME-cycleN.pt and taken from
    there when present. --steps gives every cycle that many steps (a short run of the whole
    schedule). after(cycle) runs after each."""
    for cycle, (steps, rate) in enumerate(cycles, 1):
        if cycle > 1:
            torch.manual_seed(args.seed + cycle - 1)
            if reseed is not None:
                reseed(args.seed + cycle - 1)
        kept = os.path.join(args.work, f"{name}-cycle{cycle}.pt")
        if os.path.exists(kept):
            model.load_state_dict(torch.load(kept))
            model.eval()
            print(f"cycle {cycle} taken from {kept}", flush=True)
        else:
            fit(model, args.steps or steps, rate, batch_loss, report_every)
            torch.save(model.state_dict(), kept)
        if after is not None:
            after(cycle)


def word_figures(folder, words):
    """Word recall and precision over the folder's samples of the quadrangles that words(image)
    finds (in the image's pixels), run without gradients."""
    with torch.no_grad():
        counts = [renders.word_matches(truth, words(image)) for image, truth in renders.samples(folder)]
    return renders.recall_precision(counts)


def write_word_figures(work, held_out, recall_precision):
    """Prints the word recall and precision of each held-out set and writes them to figures.json."""
    figures = {}
    for (kind, _, _), (recall, precision) in zip(held_out, recall_precision):
        figures[kind] = {"recall": recall, "precision": precision}
        print(f"held-out {kind}s: word recall {recall:.3f}, precision {precision:.3f}", flush=True)
    with open(os.path.join(work, "figures.json"), "w") as out:
        json.dump(figures, out)
