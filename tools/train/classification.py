"""Training of the kit's small classifiers: softmax networks on gray images (uint8 tensors of
N x 1 x H x W) with their class labels, Adam with a one-cycle schedule, and polarity and contrast
augmentation."""

import time

import torch
import torch.nn.functional as F


def train(model, x, y, steps, batch, classes):
    """Trains the model in place and leaves it in evaluation mode; prints the loss as it goes."""
    optimiser = torch.optim.Adam(model.parameters(), lr=3e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=3e-3, total_steps=steps)
    started = time.time()
    model.train()
    for step in range(steps):
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Polarity and contrast augmentation.
        flip = (torch.rand(batch, 1, 1, 1) < 0.3).float()
        inputs = inputs * (1 - flip) + (1 - inputs) * flip
        contrast = 0.5 + 0.5 * torch.rand(batch, 1, 1, 1)
        inputs = 0.5 + (inputs - 0.5) * contrast
        output = model(inputs).view(batch, classes)
        loss = F.nll_loss(torch.log(output + 1e-7), y[index])
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 100 == 0 or step == steps - 1:
            print(f"step {step} loss {loss.item():.4f} ({time.time() - started:.0f} s)", flush=True)
    model.eval()
    print(f"training took {time.time() - started:.0f} s", flush=True)
